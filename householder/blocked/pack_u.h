// U of a set of reflectors packed for the products, both ways: as MR
// columns at a time over the rows of S (the left operand of W = U' C and
// of G = U' U) and as MR rows at a time over the depth nb (the left
// operand of C - U W'), MR the rows of the path's register tile.  Below
// the reflectors' diagonals U is P's rows as they are; on and above them,
// the ones and zeros of reflector_entry.
#pragma once

#include <algorithm>
#include <cstddef>

#include "householder/blocked/reflector_set.h"
#include "householder/blocked/set_blocking.h"
#include "householder/kernel/blocking.h"

namespace householder::blocked {

// U of set p into ut, MR columns at a time (for each group of MR columns,
// MR doubles for each row q), at the positions q of `at` alone (all of
// them: index_set(rows.count)).  Returns whether those entries are finite.
template <class B>
[[gnu::always_inline]] inline bool pack_u_columns(const reflector_set& p, double* ut, const index_set& at)
{
    constexpr int MR = B::MR;
    const std::size_t count = p.rows.count, nb = p.nb;
    const std::size_t groups = set_blocking<B>::w_rows(nb) / MR;
    // x - x is 0 for a finite x and NaN for inf and NaN: a sum of them for
    // each lane tells whether U is finite, in vectors.
    double infinite[MR] = {};
    for (std::size_t g = 0; g < groups; ++g) {
        double* dst = ut + g * count * MR;
        const std::size_t j0 = g * MR;
        for (std::size_t x = 0; x < at.count; ++x) {
            const std::size_t q = at[x];
            double* d = dst + q * MR;
            if (q > j0 + MR - 1 && j0 + MR <= nb) {
                // Below the diagonal: MR entries of row q of P as they are.
                const double* src = p.columns + q * p.stride + j0;
                for (int r = 0; r < MR; ++r) {
                    d[r] = src[r];
                    infinite[r] += src[r] - src[r];
                }
                continue;
            }
            for (int r = 0; r < MR; ++r) {
                const std::size_t j = j0 + r;
                d[r] = j < nb ? reflector_entry(p, q, j) : 0.0;
                infinite[r] += d[r] - d[r];
            }
        }
    }
    bool finite = true;
    for (int r = 0; r < MR; ++r)
        finite = finite && infinite[r] == 0.0;
    return finite;
}

// U of set p into up, MR rows at a time (for each group of MR rows, MR
// doubles for each j < nb; rows past the last zero), for the groups of the
// rows q_begin .. q_end - 1 (q_begin a multiple of MR, q_end one too or
// rows.count).
template <class B>
[[gnu::always_inline]] inline void pack_u_rows(const reflector_set& p, double* up, std::size_t q_begin,
                                               std::size_t q_end)
{
    constexpr int MR = B::MR;
    const std::size_t count = p.rows.count, nb = p.nb;
    for (std::size_t q0 = q_begin; q0 < q_end; q0 += MR) {
        double* dst = up + q0 * nb;
        const std::size_t mr = std::min<std::size_t>(MR, count - q0);
        if (q0 >= nb && mr == static_cast<std::size_t>(MR)) {
            // Below the reflectors' diagonals, P's rows as they are.
            for (int r = 0; r < MR; ++r) {
                const double* src = p.columns + (q0 + r) * p.stride;
                for (std::size_t j = 0; j < nb; ++j)
                    dst[j * MR + r] = src[j];
            }
            continue;
        }
        for (std::size_t j = 0; j < nb; ++j)
            for (std::size_t r = 0; r < static_cast<std::size_t>(MR); ++r)
                dst[j * MR + r] = r < mr ? reflector_entry(p, q0 + r, j) : 0.0;
    }
}

// U of set p into ut and up, both ways.  Returns whether U is finite.
template <class B>
[[gnu::always_inline]] inline bool pack_reflectors(const reflector_set& p, double* ut, double* up)
{
    const bool finite = pack_u_columns<B>(p, ut, index_set(p.rows.count));
    pack_u_rows<B>(p, up, 0, p.rows.count);
    return finite;
}

// The two packings in a buffer of set_blocking<B>::u_doubles doubles: U'
// (MR columns at a time) from its start, then U (MR rows at a time) from
// its second half, each on a 64-byte boundary.
inline double* packed_columns(const double* u)
{
    return kernel::align64(const_cast<double*>(u));
}

template <class B>
double* packed_rows(const reflector_set& p, const double* u)
{
    return kernel::align64(const_cast<double*>(u) + set_blocking<B>::u_doubles(p.rows.count, p.nb) / 2);
}

}  // namespace householder::blocked
