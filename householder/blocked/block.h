// A block's reflections made and applied within it (reflector_set.h), a row of
// the block at a time, so that the sums of its columns go on side by side
// in vectors: compiled for each kernel path's instructions (apply_*.cpp),
// the same arithmetic on each.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "householder/blocked/reflector_set.h"
#include "householder/blocked/range.h"
#include "householder/blocked/reflector.h"
#include "householder/range.h"

namespace householder::blocked {

// Reflector j (tau, and u in the block's column j below row j, or still
// to be formed from the column as x(q) / divisor where divisor is not 0)
// applied to the block's columns c = j+1 .. nb-1 over the rows q >= j, a
// row at a time so that the columns' sums go on side by side.  A column
// that reaches the limit is kept before it is overwritten, and computed
// again, scaled, where the range rule (range.h) says so.  As column j+1 is
// written, its sums for the next reflector are gathered into `next`;
// returns whether they are whole (not where a column was computed again).
// Without WATCH, no entry can reach the limit (reflect_block knows it from
// the block's largest entry) and none is watched.
template <bool WATCH>
[[gnu::always_inline]] inline bool apply_reflector(reflector_set& p, std::size_t j, double divisor,
                                                   double* scratch, column_sums& next)
{
    const std::size_t count = p.rows.count - j, nb = p.nb, c0 = j + 1, PW = p.stride;
    const index_set rows(p.rows.index + j, count);
    double* pj = p.columns + j * PW;  // row j of P: q counts from here
    if (c0 >= nb) {
        if (divisor != 0)
            for (std::size_t q = 1; q < count; ++q)
                pj[q * PW + j] = pj[q * PW + j] / divisor;
        return false;
    }
    const double tau = p.tau[j];
    const auto u = [&](std::size_t q) { return q == 0 ? 1.0 : pj[q * PW + j]; };

    constexpr std::size_t BW = block_width;
    alignas(64) double w[BW] = {}, part[BW] = {}, t[BW];
    std::uint64_t flags[BW] = {};
    const double limit = reflection_limit(count);
    const magnitude_watch watch(limit);
    std::size_t chunk = SIZE_MAX;
    for (std::size_t q = 0; q < count; ++q) {
        if (const std::size_t ch = chunk_of(rows[q]); ch != chunk) {
            for (std::size_t c = c0; c < nb; ++c) {
                w[c] = w[c] + part[c];
                part[c] = 0.0;
            }
            chunk = ch;
        }
        double* pr = pj + q * PW;
        if (q > 0 && divisor != 0)
            pr[j] = pr[j] / divisor;
        const double uq = u(q);
        for (std::size_t c = c0; c < nb; ++c) {
            part[c] = uq * pr[c] + part[c];
            if constexpr (WATCH)
                flags[c] |= watch.flag(pr[c]);
        }
    }
    bool watched = false;
    for (std::size_t c = c0; c < nb; ++c) {
        w[c] = w[c] + part[c];
        t[c] = tau * w[c];
        watched = WATCH && (watched || (flags[c] >> 63));
    }
    // The columns that reach the limit, as they were, for the rule below.
    double* kept = scratch + 2 * count;
    if (watched)
        for (std::size_t c = c0; c < nb; ++c)
            if (flags[c] >> 63)
                for (std::size_t q = 0; q < count; ++q)
                    kept[c * count + q] = pj[q * PW + c];
    next = {};
    for (std::size_t q = 0; q < count; ++q) {
        const double uq = u(q);
        double* pr = pj + q * PW;
        for (std::size_t c = c0; c < nb; ++c)
            pr[c] = pr[c] - uq * t[c];
        if (q > 0)
            next.add(q - 1, rows[q], pr[c0]);
    }
    if (!watched || !std::isfinite(tau))
        return true;
    for (std::size_t q = 1; q < count; ++q)
        if (!std::isfinite(u(q)))
            return true;
    for (std::size_t c = c0; c < nb; ++c) {
        int e = 0;
        if (!(flags[c] >> 63) || !needs_scaling(kept + c * count, count, limit, e))
            continue;
        bool overflowed = false;
        for (std::size_t q = 0; q < count && !overflowed; ++q)
            overflowed = !std::isfinite(pj[q * PW + c]);
        if (overflowed)
            redo_reflection(kept + c * count, u, rows, tau, e, pj + c, PW, scratch);
    }
    return false;
}

// The reflections of a block made and applied within it (its P, tau);
// p.applies tells whether some tau is not zero.  Each reflector is made
// from its column's sums as make_reflector makes it (reflector.h), the
// sums gathered as the reflector before wrote the column, and its u formed
// as it is first read.  `scratch` holds 2 * rows.count + rows.count *
// block_width doubles.
[[gnu::always_inline]] inline void reflect_block(reflector_set& p, double* scratch)
{
    p.applies = false;
    const std::size_t PW = p.stride;
    column_sums sums;
    bool gathered = false;
    // Reflections keep each column's norm over the rows they touch, so no
    // entry of the block grows past sqrt(rows) times its largest: where
    // twice that is below the limit of the widest reflection, and every
    // entry is finite, nothing needs watching (range.h).
    double largest = 0.0;
    bool finite = true;
    for (std::size_t q = 0; q < p.rows.count; ++q)
        for (std::size_t c = 0; c < p.nb; ++c) {
            const double x = p.columns[q * PW + c];
            largest = std::max(largest, std::fabs(x));
            finite = finite && x - x == 0.0;
        }
    const bool watch = !(finite && 2 * std::sqrt(static_cast<double>(p.rows.count)) * largest <
                                      reflection_limit(p.rows.count));
    for (std::size_t j = 0; j < p.nb; ++j) {
        const std::size_t count = p.rows.count - j;
        const index_set rows(p.rows.index + j, count);
        double* x = p.columns + j * PW + j;
        if (!gathered) {
            sums = {};
            for (std::size_t q = 0; q < count; ++q)
                sums.add(q, rows[q], x[q * PW]);
        }
        reflector r;
        double divisor = 0;
        switch (reflector_from_sums(sums, x[0], r, divisor)) {
        case reflector_kind::left:
            p.tau[j] = 0.0;
            gathered = false;
            continue;
        case reflector_kind::plain:
            break;
        case reflector_kind::scaled:
            make_reflector(x, PW, rows, r);
            divisor = 0;  // u is formed
            break;
        }
        x[0] = r.beta;
        p.tau[j] = r.tau;
        p.applies = p.applies || r.tau != 0.0;
        gathered = watch ? apply_reflector<true>(p, j, divisor, scratch, sums)
                         : apply_reflector<false>(p, j, divisor, scratch, sums);
    }
}

}  // namespace householder::blocked
