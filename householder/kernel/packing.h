// Packing the operands of one reflection's product into the panels the
// micro-kernel reads (micro_kernel.h).
//
// The product applies H = I - 2 v v' to columns of the trailing block in
// place:
//
//   C(i, j) = sum over l ascending of T(l, j) * H(i, l)
//
// where T is what the columns held before.  Neither H nor T is ever held
// as a matrix:
//
// - T.  A column's new entries depend on its old entries alone, so a panel
//   of whole columns (every row of the product) is packed from C before
//   the product overwrites them; the packed panel is T.
// - H.  H(i, l) = 1 - (t + t) for i = l and t * (-2) otherwise, with
//   t = v(i) * v(l): two roundings from v, made here as the panel is
//   filled, which give exactly the doubles a formed H would hold
//   (reflection_entry in reflection.h is the same formula, one entry at a
//   time).
//
// The rows (and with them the depth) may be an index set: the product then
// runs over the rows rows[0 .. count-1] of C and the entries v(rows[p]),
// given gathered as vr[p].
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "householder/matrix.h"
#include "householder/kernel/vector.h"
#include "householder/range.h"
#include "householder/reflection.h"

namespace householder::kernel {

// Columns j0 .. j0+nc-1 of C, every one of the `count` rows rows[p], into
// panels of NR columns: panel q holds count rows of NR doubles, at
// pack + q * NR * count; columns past nc are zero.  C is read row by row,
// each row's part from start to end.  Returns whether some entry may reach
// the watch's limit (bit 63 of the result).
template <std::size_t NR>
[[gnu::always_inline]] inline std::uint64_t pack_columns(const view& c, const index_set& rows,
                                                         std::size_t j0, std::size_t nc,
                                                         magnitude_watch watch, double* pack)
{
    const std::size_t count = rows.count;
    const std::size_t full = nc / NR * NR;
    std::uint64_t any = 0;
    for (std::size_t p = 0; p < count; ++p) {
        const double* src = c.row(rows[p]) + j0;
        double* dst = pack + p * NR;  // row p of the first panel
        std::size_t jp = 0;
        for (; jp < full; jp += NR) {
            double* panel = dst + jp * count;
            for (std::size_t x = 0; x < NR; ++x) {
                panel[x] = src[jp + x];
                any |= watch.flag(src[jp + x]);
            }
        }
        if (jp < nc) {
            double* panel = dst + jp * count;
            for (std::size_t x = 0; x < nc - jp; ++x) {
                panel[x] = src[jp + x];
                any |= watch.flag(src[jp + x]);
            }
            std::fill(panel + (nc - jp), panel + NR, 0.0);
        }
    }
    return any;
}

// The panel of H the micro-kernel reads for the rows i0 .. i0+height-1 and
// the depth l0 .. l0+kc-1 (positions in vr): kc steps of MR doubles, step l
// holding H(i0 + r, l0 + l) for r < MR side by side.  Rows past `height`
// hold products of zeros and are never stored by the kernel.  Vectors of
// MR rows at a time: t = v(i) * v(l) for the MR rows i against the one l,
// then t * (-2); the diagonal entries, where l0 + l = i0 + r, are made
// 1 - (t + t) afterwards.
template <class V, int MR>
[[gnu::always_inline]] inline void generate_h(const double* vr, std::size_t i0, std::size_t height,
                                              std::size_t l0, std::size_t kc, double* hp)
{
    constexpr std::size_t W = lanes<V>;
    constexpr int NV = MR / static_cast<int>(W);
    static_assert(NV * static_cast<int>(W) == MR, "a panel's rows are whole vectors");
    alignas(64) double rows[MR] = {};
    for (std::size_t r = 0; r < height; ++r)
        rows[r] = vr[i0 + r];
    V vi[NV];
    for (int q = 0; q < NV; ++q)
        load(vi[q], rows + q * W);
    const double* vl = vr + l0;
    for (std::size_t l = 0; l < kc; ++l, hp += MR) {
        const double s = vl[l];
        for (int q = 0; q < NV; ++q) {
            const V t = vi[q] * s;
            store(hp + q * W, t * -2.0);
        }
    }
    hp -= kc * MR;
    const std::size_t first = std::max(i0, l0), last = std::min(i0 + height, l0 + kc);
    for (std::size_t g = first; g < last; ++g)
        hp[(g - l0) * MR + (g - i0)] = reflection_entry(vr[g], vr[g], true);
}

}  // namespace householder::kernel
