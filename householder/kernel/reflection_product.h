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

#include "householder/kernel/blocking.h"
#include "householder/kernel/micro_kernel.h"
#include "householder/kernel/packing.h"
#include "householder/matrix.h"
#include "householder/range.h"
#include "householder/reflection.h"

namespace householder::kernel {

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
[[gnu::always_inline]] inline void reflection_product(const index_set& rows, std::size_t cols,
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

}  // namespace householder::kernel
