// T of a set of reflectors, the triangular factor of their compact WY form.
//
// With U the explicit matrix of a set of nb reflectors over its rows
// (U(q, j) = 0 for q < j, 1 for q = j, the reflector below), their product
// is Q = I - U T U' with T upper triangular:
//
//   T(j, j) = tau(j)
//   T(l, j) = -(tau(j) y(l)),  y(l) = sum over i = l .. j-1, ascending, of
//             T(l, i) G(i, j)                                   (l < j)
//   G(l, j) = chunked sum over the rows of U(q, l) U(q, j)
//
// For a block, over S_b: its T is the diagonal block of the panel's T,
// since U is zero above S_b in the block's columns.  G = U' U is the first
// product of applying a set (apply_set.h) taken over the columns of U
// itself: its multiply-adds are fused, T's recursion rounds the multiply
// and the add each on its own.
#pragma once

#include <algorithm>
#include <cstddef>

#include "householder/blocked/apply_set.h"
#include "householder/blocked/definition.h"
#include "householder/blocked/pack_u.h"
#include "householder/blocked/reflector_set.h"
#include "householder/blocked/set_blocking.h"
#include "householder/kernel/blocking.h"

namespace householder::blocked {

// T from the set's tau and G (G(l, j) at g[l * g_stride + j] for l < j),
// then p.finite (U, as u_finite tells, tau and T are finite) and p.limit.
// `scratch` holds panel_width^2 doubles.
void form_t(reflector_set& p, const double* g, std::size_t g_stride, bool u_finite, double* scratch);

// U over chunk q0 .. q0+kc-1 of set p's rows packed as NR columns (panel jr
// at bp + jr * kc), the right operand of G's chunk product.
template <class B>
[[gnu::always_inline]] inline void pack_gram_chunk(const reflector_set& p, std::size_t q0, std::size_t kc,
                                                   double* bp)
{
    constexpr std::size_t NR = B::NR;
    const std::size_t nb = p.nb;
    const std::size_t cols = kernel::round_up(nb, NR);
    for (std::size_t jr = 0; jr < cols; jr += NR)
        for (std::size_t q = 0; q < kc; ++q) {
            double* d = bp + jr * kc + q * NR;
            const std::size_t width = std::min(NR, nb - jr);
            if (q0 + q >= nb && width == NR) {
                // Below every reflector's diagonal: P's row as it is.
                const double* src = p.columns + (q0 + q) * p.stride + jr;
                for (std::size_t x = 0; x < NR; ++x)
                    d[x] = src[x];
            } else if (q0 + q >= nb) {
                for (std::size_t x = 0; x < width; ++x)
                    d[x] = p.columns[(q0 + q) * p.stride + jr + x];
            } else {
                for (std::size_t x = 0; x < width; ++x)
                    d[x] = reflector_entry(p, q0 + q, jr + x);
            }
            std::fill(d + width, d + NR, 0.0);
        }
}

// G(l, j) as chunk_product leaves it in W (rows = w_rows(nb)): row l of W,
// column j, in panel j / NR at lane j % NR.
template <class B>
inline double gram_entry(const double* w, std::size_t rows, std::size_t l, std::size_t j)
{
    constexpr std::size_t NR = B::NR;
    return w[(j / NR) * NR * rows + l * NR + j % NR];
}

// G = U' U of set p into g (g[l * g_stride + j], l < j): U packed as NR
// columns over all rows, times the packed U' a chunk at a time.  `work` is
// a member's buffer.
template <class B>
[[gnu::always_inline]] inline void gram(const reflector_set& p, const double* ut, double* work, double* g,
                                        std::size_t g_stride)
{
    constexpr std::size_t NR = B::NR;
    const std::size_t nb = p.nb;
    const std::size_t cols = kernel::round_up(nb, NR);
    const std::size_t rows = set_blocking<B>::w_rows(nb);
    double* w = kernel::align64(work);
    double* bp = kernel::align64(w + rows * cols);
    for (std::size_t k = 0; k < p.chunks; ++k) {
        const std::size_t q0 = p.chunk_starts[k], kc = p.chunk_starts[k + 1] - q0;
        pack_gram_chunk<B>(p, q0, kc, bp);
        chunk_product<B, true>(p, ut, q0, kc, bp, cols, k == 0, w);
    }
    for (std::size_t l = 0; l < nb; ++l)
        for (std::size_t j = l + 1; j < nb; ++j)
            g[l * g_stride + j] = gram_entry<B>(w, rows, l, j);
}

// The compact WY form of set p: U packed both ways into ut and up
// (pack_u.h), G = U' U, then T (form_t).  `g` holds nb x panel_width
// doubles; `work` is a member's buffer.
template <class B>
[[gnu::always_inline]] inline void form_compact_wy(reflector_set& p, double* ut, double* up, double* g,
                                                   double* work)
{
    const bool finite = pack_reflectors<B>(p, ut, up);
    gram<B>(p, ut, work, g, panel_width);
    form_t(p, g, panel_width, finite, work);
}

}  // namespace householder::blocked
