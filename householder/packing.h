// Packing the operands of C = H T into the panels the micro-kernel reads.
//
// Whatever the storage, a block of T becomes NR-wide panels of kc rows, and
// a block of H MR-tall panels of kc steps with l outermost.  The kernel then
// reads two contiguous streams, and few pages are in play at a time, which
// matters more than any cache on large orders.
//
// The depth may be an index set: step l of a block is then row depth[l0+l]
// of T and column depth[l0+l] of H, so that a product over some rows of T
// only reads (and only needs) those rows.  The rows of H may be an index set
// as well: panel row r is row rows[i0+r] of H.
#pragma once

#include <algorithm>
#include <cstddef>

#include "householder/matrix.h"

namespace householder::kernel {

// T(depth[l0 .. l0+kc-1], j0 .. j0+nc-1) into panels of NR columns, each kc
// rows of NR doubles; columns past nc are zero.  T is read row by row, each
// row from start to end, which streams at the speed of a plain copy.
template <std::size_t NR>
[[gnu::always_inline]] inline void pack_t(const view& t, const index_set& depth,
                                          std::size_t l0, std::size_t kc,
                                          std::size_t j0, std::size_t nc, double* pack)
{
    const std::size_t full = nc / NR * NR;
    for (std::size_t l = 0; l < kc; ++l) {
        const double* src = t.row(depth[l0 + l]) + j0;
        double* dst = pack + l * NR;  // row l of the first panel
        std::size_t jp = 0;
        for (; jp < full; jp += NR)
            std::copy_n(src + jp, NR, dst + jp * kc);
        if (jp < nc) {
            std::copy_n(src + jp, nc - jp, dst + jp * kc);
            std::fill(dst + jp * kc + (nc - jp), dst + jp * kc + NR, 0.0);
        }
    }
}

// H(rows[i0 .. i0+mc-1], depth[l0 .. l0+kc-1]) into panels of MR rows, each
// kc steps of MR doubles (H(i, l) of the panel's rows side by side); rows
// past mc are zero.  `zeros` holds at least kc zeros.
template <std::size_t MR>
[[gnu::always_inline]] inline void pack_h(const view& h, const index_set& rows,
                                          std::size_t i0, std::size_t mc,
                                          const index_set& depth, std::size_t l0,
                                          std::size_t kc, const double* zeros, double* pack)
{
    for (std::size_t ip = 0; ip < mc; ip += MR) {
        const std::size_t height = std::min(MR, mc - ip);
        double* dst = pack + ip * kc;
        if (depth.index) {
            const double* src[MR] = {};
            for (std::size_t r = 0; r < height; ++r)
                src[r] = h.row(rows[i0 + ip + r]);
            for (std::size_t l = 0; l < kc; ++l, dst += MR) {
                const std::size_t col = depth.index[l0 + l];
                for (std::size_t r = 0; r < height; ++r)
                    dst[r] = src[r][col];
                for (std::size_t r = height; r < MR; ++r)
                    dst[r] = 0.0;
            }
        } else {
            const double* src[MR];
            for (std::size_t r = 0; r < MR; ++r)
                src[r] = r < height ? h.row(rows[i0 + ip + r]) + l0 : zeros;
            for (std::size_t l = 0; l < kc; ++l, dst += MR)
                for (std::size_t r = 0; r < MR; ++r)
                    dst[r] = src[r][l];
        }
    }
}

}  // namespace householder::kernel
