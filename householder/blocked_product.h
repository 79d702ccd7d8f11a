// The blocking loops of one reflection's product, C = H T in place, around
// a micro-kernel of MR rows by NV vectors (micro_kernel.h), with its
// operands packed as packing.h tells.
//
// The columns are taken a block at a time, as many whole columns (every
// row of the product) as T_BUDGET doubles hold once packed (1 MB, within
// the L2 cache of current cores); a block is packed, then overwritten.  For
// every MR rows, H is generated kc steps deep at a time (depth blocks of at
// most KC, an MR x kc panel that stays in L1) and multiplied into the
// block's panels of T, NR columns each.  The tile of C stays in the cache
// between the depth blocks of its rows; only the first depth block starts
// its sums from +0.0, the others continue them from C, stored there as
// doubles, which changes no bit.
//
// So a column's step reads the columns of the trailing block once, when it
// packs them, and writes them once; H costs two multiplies an entry for
// every block of columns, in registers.
//
// Edge tiles are computed in place with as few vectors as cover their
// columns.  Rows past the last one are pointed at a scratch row whose
// results are dropped; the padding of the packed panels is zero.
//
// Where a block holds an entry that may let a sum overflow (range.h), its
// columns that did overflow are computed again, scaled, from the packed
// block, before the block is packed over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "householder/matrix.h"
#include "householder/micro_kernel.h"
#include "householder/packing.h"
#include "householder/range.h"
#include "householder/reflection.h"

namespace householder::kernel {

constexpr std::size_t KC = 256;               // depth of one panel of H, at most
constexpr std::size_t T_BUDGET = 128 * 1024;  // doubles of one packed block of columns, at most,
                                              // unless one panel of them is more

// A whole number of `unit`s, at least `least`.
constexpr std::size_t round_up(std::size_t least, std::size_t unit)
{
    return (least + unit - 1) / unit * unit;
}

inline double* align64(double* p)
{
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<double*>((a + 63) & ~std::uintptr_t{63});
}

// Depth blocks of equal length, none longer than KC.
inline std::size_t depth_block(std::size_t depth)
{
    const std::size_t blocks = (depth + KC - 1) / KC;
    return (depth + blocks - 1) / blocks;
}

// Sizes of the packed blocks for a product whose rows and columns are at
// most `order`.
template <class V, int MR_, int NV_>
struct blocking {
    using vector = V;
    static constexpr int MR = MR_;
    static constexpr int NV = NV_;
    static constexpr std::size_t NR = NV * lanes<V>;

    // Columns of one packed block, `count` rows deep: blocks of equal width,
    // each a whole number of panels, at most T_BUDGET doubles or one panel.
    // With rows and columns at most `order`, a block is at most
    // t_doubles(order).
    static std::size_t column_block(std::size_t cols, std::size_t count)
    {
        const std::size_t most = std::max(NR, T_BUDGET / count / NR * NR);
        const std::size_t blocks = (cols + most - 1) / most;
        return round_up((cols + blocks - 1) / blocks, NR);
    }
    static std::size_t t_doubles(std::size_t order)
    {
        return std::min(std::max(T_BUDGET, order * NR), order * round_up(order, NR));
    }
    static constexpr std::size_t h_doubles = MR * KC;
    // The packed columns, the panel of H and twice `order` doubles for
    // computing a column again, each part on a 64-byte boundary.
    static std::size_t pack_doubles(std::size_t order)
    {
        return t_doubles(order) + h_doubles + 2 * order + 3 * 64 / sizeof(double);
    }
};

// A one-column product, y(rows[i]) = sum over l ascending of t[l] * H(i, l),
// with vectors of rows: U vectors of W rows side by side, each entry of H
// generated for all of them at once.  For a right-hand side, where the
// micro-kernel would fill one lane of its vectors.
template <class V>
[[gnu::always_inline]] inline void one_column(const double* vr, std::size_t count, const double* t,
                                              const view& c)
{
    constexpr std::size_t W = lanes<V>;
    constexpr std::size_t U = 4;
    constexpr std::size_t B = U * W;
    for (std::size_t i0 = 0; i0 < count; i0 += B) {
        const std::size_t height = std::min(B, count - i0);
        alignas(64) double rows[B] = {};
        std::copy_n(vr + i0, height, rows);
        V vi[U], acc[U];
        for (std::size_t q = 0; q < U; ++q) {
            load(vi[q], rows + q * W);
            acc[q] = V{};
        }
        auto plain = [&](std::size_t l) {
            const double s = vr[l], x = t[l];
            for (std::size_t q = 0; q < U; ++q) {
                const V h = (vi[q] * s) * -2.0;
                acc[q] = x * h + acc[q];
            }
        };
        const std::size_t diagonal_end = i0 + height;
        for (std::size_t l = 0; l < i0; ++l)
            plain(l);
        // Where l is one of the block's rows, that row's entry is H(l, l).
        for (std::size_t l = i0; l < diagonal_end; ++l) {
            const double s = vr[l], x = t[l];
            alignas(64) double h[B];
            for (std::size_t q = 0; q < U; ++q)
                store(h + q * W, (vi[q] * s) * -2.0);
            h[l - i0] = reflection_entry(s, s, true);
            for (std::size_t q = 0; q < U; ++q) {
                V hq;
                load(hq, h + q * W);
                acc[q] = x * hq + acc[q];
            }
        }
        for (std::size_t l = diagonal_end; l < count; ++l)
            plain(l);
        alignas(64) double y[B];
        for (std::size_t q = 0; q < U; ++q)
            store(y + q * W, acc[q]);
        for (std::size_t r = 0; r < height; ++r)
            *c.row(i0 + r) = y[r];
    }
}

// C(rows[i], j) = sum over l ascending of T(rows[l], j) * H(rows[i], rows[l])
// for i < rows.count and j < cols, in place, T being C before; vr[p] =
// v(rows[p]).  Columns that overflowed from entries at least `limit` are
// computed again, scaled (limit infinite: never).
template <class B>
[[gnu::always_inline]] inline void reflect_blocked(const index_set& rows, std::size_t cols,
                                                   const view& c, const double* vr, double limit,
                                                   double* pack)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t count = rows.count;
    const std::size_t kc_max = depth_block(count);
    const std::size_t nc_max = B::column_block(cols, count);
    double* tp = align64(pack);
    double* hp = align64(tp + count * nc_max);
    double* scratch = align64(hp + B::h_doubles);
    const magnitude_watch watch(limit);
    const bool watching = limit < std::numeric_limits<double>::infinity();

    if (cols == 1) {
        // A one-column block: rows of C through the index set.
        const std::uint64_t any = pack_columns<1>(c, rows, 0, 1, watch, tp);
        view column = c;
        if (rows.index) {
            // y lands in scratch, in the order of the rows, then in C.
            one_column<V>(vr, count, tp, view{{nullptr, scratch}, 1, 0, 0});
            for (std::size_t p = 0; p < count; ++p)
                c.row(rows[p])[0] = scratch[p];
        } else {
            one_column<V>(vr, count, tp, column);
        }
        if (watching && any >> 63)
            redo_overflowed_column(rows, vr, tp, 1, limit, c, 0, scratch);
        return;
    }

    alignas(64) double spare[NR] = {};  // C's rows past the last

    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        const std::uint64_t any = pack_columns<NR>(c, rows, jc, nc, watch, tp);

        for (std::size_t ir = 0; ir < count; ir += MR) {
            const std::size_t mr = std::min<std::size_t>(MR, count - ir);
            double* crow[MR];
            for (std::size_t r = 0; r < MR; ++r)
                crow[r] = r < mr ? c.row(rows[ir + r]) + jc : nullptr;
            for (std::size_t pc = 0; pc < count; pc += kc_max) {
                const std::size_t kc = std::min(kc_max, count - pc);
                const bool first = pc == 0;
                generate_h<V, MR>(vr, ir, mr, pc, kc, hp);
                for (std::size_t jr = 0; jr < nc; jr += NR) {
                    const double* bp = tp + jr * count + pc * NR;
                    double* cp[MR];
                    for (std::size_t r = 0; r < MR; ++r)
                        cp[r] = crow[r] ? crow[r] + jr : spare;
                    if (nc - jr >= NR)
                        micro_kernel<V, MR, NV, NR, false>(kc, hp, bp, cp, first, 0);
                    else
                        edge_kernel<V, MR, NV, NR>(nc - jr, kc, hp, bp, cp, first);
                }
            }
        }
        if (watching && any >> 63)
            for (std::size_t j = 0; j < nc; ++j)
                redo_overflowed_column(rows, vr, tp + j / NR * NR * count + j % NR, NR, limit, c,
                                       jc + j, scratch);
    }
}

// The register tiles of each vector width: MR rows by NV vectors.  Each step
// of l needs MR*NV accumulators, NV loaded vectors and a few products in
// flight, within the 32 (AVX-512) or 16 (AVX2, SSE2) vector registers.  The
// 128-bit tile has 12 independent sums: cores with three 128-bit units need
// them all busy.
using blocking_portable = blocking<v2d, 4, 3>;
using blocking_avx2 = blocking<v4d, 4, 2>;
using blocking_avx512 = blocking<v8d, 8, 3>;

// One product per path, each in a file of its own that compiles it for its
// instructions; the contract of reflect_columns() in product.h, with
// rows.count > 0.
void reflect_portable(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                      double limit, double* pack);
void reflect_avx2(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                  double limit, double* pack);
void reflect_avx512(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                    double limit, double* pack);

}  // namespace householder::kernel
