// A set of reflections (a panel, or a block of one) applied to the columns
// after it by matrix products, on the kernel's register tile
// (householder/kernel/micro_kernel.h), U packed as pack_u.h packs it and T
// formed as form_t.h forms it.  For each column C (of A, of the panel, or
// of the right-hand sides), over the set's rows S:
//
//   W(j)   = chunked sum over q of U(q, j) C(q)                W = U' C
//   W'(j)  = sum over l <= j, ascending, of T(l, j) W(l)       W' = T' W
//   C(q)   = C(q) - (sum over j, ascending, of U(q, j) W'(j))  C = C - U W'
//
// each sum from +0.0 and every multiply and add rounded on its own, so
// each column's result depends on that column, U and T alone: not on how
// the columns are blocked or shared, nor on the vector width.  A column of
// nothing but exact zeros over S is left as it is (where U and T are
// finite the product leaves it so anyway), so that the columns a set
// cannot reach need not be read.
//
// The columns are taken a block of up to block_columns at a time, in two
// passes over the rows.  The first forms W a chunk of rows at a time
// (definition.h): the chunk's rows of the block are packed into panels of
// NR columns (householder/kernel/packing.h), multiplied by the chunk's U'
// from +0.0, and the chunk's sums stored in W (the first chunk) or added to
// it, which is the chunked sum.  W is kept in panels of NR columns, nb rows
// each, which W' = T' W overwrites in place; the second pass subtracts
// U W' from the block, MR rows at a time.  A chunk's packed rows, its U'
// and W stay in the L2 cache, and the block's rows are read as runs of
// contiguous columns.
//
// Where a block holds an entry that reaches the set's limit (range.h), or
// U and T are not finite, its columns are taken NR at a time in the second
// pass, kept before they are overwritten, and computed again, scaled, or
// put back, as the rules say.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "householder/blocked/range.h"
#include "householder/blocked/reflector_set.h"
#include "householder/blocked/set_blocking.h"
#include "householder/kernel/blocking.h"
#include "householder/kernel/micro_kernel.h"
#include "householder/kernel/packing.h"
#include "householder/range.h"

namespace householder::blocked {

// The sums of one chunk of rows, rows q0 .. q0+kc-1 of S, into W: U' times
// `nc` columns packed over those rows in panels of NR (bp: panel at bp +
// jr * kc), stored in W (`first`) or added to it.  W: panel jr / NR at w +
// jr * rows, row j at j * NR, rows = w_rows(nb); its rows past nb hold
// products with zeros.
// With UPPER, only the tiles that hold some (l, j) with l < j.
template <class B, bool UPPER = false>
[[gnu::always_inline]] inline void chunk_product(const reflector_set& p, const double* ut, std::size_t q0,
                                                 std::size_t kc, const double* bp, std::size_t nc,
                                                 bool first, double* w)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count;
    const std::size_t rows = set_blocking<B>::w_rows(p.nb);
    for (std::size_t ir = 0; ir < rows; ir += MR) {
        const double* a = ut + ir * count + q0 * MR;
        for (std::size_t jr = 0; jr < nc; jr += NR) {
            if (UPPER && jr + NR <= ir + 1)
                continue;
            double* c[MR];
            for (int r = 0; r < MR; ++r)
                c[r] = w + jr * rows + (ir + r) * NR;
            const double* b = bp + jr * kc;
            if (first)
                kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::store, true>(kc, a, b, c, true, 0);
            else
                kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::add, true>(kc, a, b, c, true, 0);
        }
    }
}

// W' = T' W in place, for nc columns of W as chunk_product leaves them.
template <class B>
[[gnu::always_inline]] inline void times_t(const reflector_set& p, std::size_t nc, double* w)
{
    using V = typename B::vector;
    constexpr std::size_t W = kernel::lanes<V>;
    constexpr std::size_t NR = B::NR, NV = NR / W;
    const std::size_t rows = set_blocking<B>::w_rows(p.nb);
    for (std::size_t jr = 0; jr < nc; jr += NR) {
        double* base = w + jr * rows;
        for (std::size_t j = p.nb; j-- > 0;) {
            V acc[NV] = {};
            for (std::size_t l = 0; l <= j; ++l) {
                const double t = p.t[l * p.t_stride + j];
                const V tv = V{} + t;
                for (std::size_t v = 0; v < NV; ++v) {
                    V x;
                    kernel::load(x, base + l * NR + v * W);
                    kernel::fused(acc[v], x, tv);
                }
            }
            for (std::size_t v = 0; v < NV; ++v)
                kernel::store(base + j * NR + v * W, acc[v]);
        }
    }
}

// C - U W' for nc columns of C from column jc of view c, its rows at[q].
template <class B>
[[gnu::always_inline]] inline void subtract_product(const reflector_set& p, const double* up,
                                                    const double* w, const view& c, const index_set& at,
                                                    std::size_t jc, std::size_t nc)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count, nb = p.nb;
    const std::size_t rows = set_blocking<B>::w_rows(nb);
    alignas(64) double spare[NR] = {};
    for (std::size_t q0 = 0; q0 < count; q0 += MR) {
        const std::size_t mr = std::min<std::size_t>(MR, count - q0);
        double* crow[MR];
        for (std::size_t r = 0; r < static_cast<std::size_t>(MR); ++r)
            crow[r] = r < mr ? c.row(at[q0 + r]) + jc : nullptr;
        const double* a = up + q0 * nb;
        // The next MR rows' tiles are fetched while these are multiplied:
        // C's rows are runs of nc doubles far apart, which the hardware
        // does not fetch ahead of their first line.
        double* next[MR];
        for (std::size_t r = 0; r < static_cast<std::size_t>(MR); ++r)
            next[r] = q0 + MR + r < count ? c.row(at[q0 + MR + r]) + jc : nullptr;
        for (std::size_t jr = 0; jr < nc; jr += NR) {
            for (int r = 0; r < MR; ++r)
                if (next[r])
                    for (std::size_t x = 0; x < NR; x += 8)
                        __builtin_prefetch(next[r] + jr + x, 1);
            double* cp[MR];
            for (int r = 0; r < MR; ++r)
                cp[r] = crow[r] ? crow[r] + jr : spare;
            const double* b = w + jr * rows;
            if (nc - jr >= NR)
                kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::subtract, true>(nb, a, b, cp, true, 0);
            else
                kernel::edge_kernel<V, MR, NV, NR, kernel::finish::subtract, true>(nc - jr, nb, a, b, cp, true);
        }
    }
}

// Column j of view c after the product, its entries before in in[q]:
// computed again, scaled, where the range rule says so (range.h), or put
// back where they were all exact zeros.  `scratch` holds rows.count + 2 nb
// doubles.
inline void redo_or_restore_column(const reflector_set& p, const double* in, const view& c,
                                   const index_set& at, std::size_t j, double* scratch)
{
    const std::size_t count = p.rows.count;
    const auto out = [&](std::size_t q) -> double& { return c.row(at[q])[j]; };
    if (!p.finite) {
        for (std::size_t q = 0; q < count; ++q)
            if (!(in[q] == 0.0))
                return;
        for (std::size_t q = 0; q < count; ++q)
            out(q) = in[q];
        return;
    }
    int e = 0;
    if (!needs_scaling(in, count, p.limit, e))
        return;
    bool overflowed = false;
    for (std::size_t q = 0; q < count && !overflowed; ++q)
        overflowed = !std::isfinite(out(q));
    if (!overflowed)
        return;
    redo_panel_column(
        in, [&](std::size_t q, std::size_t l) { return reflector_entry(p, q, l); }, p.rows, p.nb, p.t,
        p.t_stride, e, out, scratch);
}

// Set p applied to `cols` columns of view c from column 0, in place, its
// row S[q] at c.row(at[q]).  `work` holds set_blocking<B>::work_doubles
// (order) for an order at least the set's rows.
template <class B>
[[gnu::always_inline]] inline void apply_set(const reflector_set& p, const double* ut, const double* up,
                                             const view& c, const index_set& at, std::size_t cols,
                                             double* work)
{
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count;
    if (cols == 0 || count == 0)
        return;
    const std::size_t nc_max = set_blocking<B>::column_block(cols);
    const std::size_t rows = set_blocking<B>::w_rows(p.nb);
    double* tp = kernel::align64(work);
    double* w = kernel::align64(tp + chunk_rows * nc_max);
    double* kept = kernel::align64(w + rows * nc_max);
    double* scratch = kernel::align64(kept + count * NR);
    const magnitude_watch watch(p.limit);
    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < p.chunks; ++k) {
            const std::size_t q0 = p.chunk_starts[k], kc = p.chunk_starts[k + 1] - q0;
            const index_set chunk(at.index ? at.index + q0 : nullptr, kc);
            const view from{c.ref, c.ld, at.index ? c.r0 : c.r0 + q0, c.c0};
            any |= kernel::pack_columns<NR>(from, chunk, jc, nc, watch, tp);
            chunk_product<B>(p, ut, q0, kc, tp, nc, k == 0, w);
        }
        times_t<B>(p, nc, w);
        if (p.finite && !(any >> 63)) {
            subtract_product<B>(p, up, w, c, at, jc, nc);
            continue;
        }
        // NR columns at a time, kept before they are overwritten.
        for (std::size_t j0 = 0; j0 < nc; j0 += NR) {
            const std::size_t width = std::min(NR, nc - j0);
            for (std::size_t q = 0; q < count; ++q)
                std::memcpy(kept + q * NR, c.row(at[q]) + jc + j0, width * sizeof(double));
            subtract_product<B>(p, up, w + j0 * rows, c, at, jc + j0, width);
            double* in = scratch;
            for (std::size_t j = 0; j < width; ++j) {
                for (std::size_t q = 0; q < count; ++q)
                    in[q] = kept[q * NR + j];
                redo_or_restore_column(p, in, c, at, jc + j0 + j, scratch + count);
            }
        }
    }
}

}  // namespace householder::blocked
