// A block's reflections made and applied within it (block.h) where the
// rows of the set are shared among workers by chunks (apply_shared.h:
// row_holder): each worker reads and writes P's rows of its own chunks
// alone, and every sum over rows is formed a chunk at a time by the
// chunk's holder, from +0.0, and put together in ascending chunk order on
// every worker (chunk_gather.h), which is the chunked sum of one worker.
// Each row's arithmetic is block.h's, so every bit is the one worker's:
//
//   the column's sums    each worker its chunks' sums of x(q)^2, whether
//                        some x(q) below the diagonal is not zero, whether
//                        all are finite, and x(0) from the diagonal row's
//                        holder, gathered; the reflector made from them on
//                        every worker alike (reflector.h);
//   w = U' C             each worker its chunks' sums, gathered, added in
//                        chunk order;
//   C = C - u (tau w)    each worker its own rows, the next column's sums
//                        taken on the way.
//
// Two gathers a reflector.  The rare cases go whole: a column whose sum of
// squares leaves the range is gathered and its reflector made on every
// worker from the whole column; a block that needs watching (an entry
// large enough to reach the range's end, or not finite) is gathered whole
// and reflected by block.h on every worker, each keeping its own rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "householder/blocked/block.h"
#include "householder/blocked/chunk_gather.h"

namespace householder::blocked {

// What one worker holds of a block: its positions (share.positions) and
// the bookkeeping of the gathers.
struct block_share {
    const row_sharing* share;
    std::size_t mine;          // positions held here
    std::size_t* counts;       // parts each
    std::size_t* starts;
    std::size_t* taken;
};

// The block gathered whole on every worker, reflected by block.h there,
// and each worker's rows written back: for a block that needs watching.
// `scratch` as reflect_block's.
[[gnu::always_inline]] inline void reflect_block_whole(reflector_set& p, double* scratch, const block_share& b)
{
    const row_sharing& share = *b.share;
    const std::size_t count = p.rows.count, nb = p.nb, PW = p.stride;
    for (unsigned r = 0; r < share.parts; ++r)
        b.counts[r] = 0;
    for (std::size_t q = 0; q < count; ++q)
        b.counts[row_holder(p.rows[q], share.parts)] += nb;
    for (unsigned r = 0, start = 0; r < share.parts; start += b.counts[r++])
        b.starts[r] = start;
    for (std::size_t x = 0; x < b.mine; ++x)
        std::memcpy(share.partials + x * nb, p.columns + share.positions[x] * PW, nb * sizeof(double));
    share.gather(share.context, share.partials, b.mine * nb, b.counts, share.gathered);
    // The whole block, in the order of its rows, over the sent rows.
    double* whole = share.partials;
    for (unsigned r = 0; r < share.parts; ++r)
        b.taken[r] = b.starts[r];
    for (std::size_t q = 0; q < count; ++q) {
        const unsigned r = row_holder(p.rows[q], share.parts);
        std::memcpy(whole + q * nb, share.gathered + b.taken[r], nb * sizeof(double));
        b.taken[r] += nb;
    }
    reflector_set all = p;
    all.columns = whole;
    all.stride = nb;
    reflect_block(all, scratch);
    p.applies = all.applies;
    for (std::size_t x = 0; x < b.mine; ++x)
        std::memcpy(p.columns + share.positions[x] * PW, whole + share.positions[x] * nb, nb * sizeof(double));
}

// Column j's sums over the positions held here from j on, a record for each
// chunk (the sum of x(q)^2 from +0.0), into share.partials, and whether
// some x(q), q > j, is not zero and whether all are finite.  Returns the
// records.
[[gnu::always_inline]] inline std::size_t column_records(const reflector_set& p, std::size_t j,
                                                         const block_share& b, bool& below, bool& finite)
{
    const row_sharing& share = *b.share;
    const std::size_t PW = p.stride;
    std::size_t formed = 0, chunk = std::numeric_limits<std::size_t>::max();
    double part = 0.0;
    below = false;
    finite = true;
    for (std::size_t x = 0; x < b.mine; ++x) {
        const std::size_t q = share.positions[x];
        if (q < j)
            continue;
        if (const std::size_t ch = chunk_of(p.rows[q]); ch != chunk) {
            if (chunk != std::numeric_limits<std::size_t>::max())
                share.partials[formed++] = part;
            part = 0.0;
            chunk = ch;
        }
        const double v = p.columns[q * PW + j];
        part = v * v + part;
        below = below || (q > j && !(v == 0.0));
        finite = finite && std::isfinite(v);
    }
    if (chunk != std::numeric_limits<std::size_t>::max())
        share.partials[formed++] = part;
    return formed;
}

// The extras after a column's records: below, finite, and x(0) where the
// diagonal row is held here.  Returns the doubles sent.
inline std::size_t column_extras(const reflector_set& p, std::size_t j, std::size_t formed, bool below,
                                 bool finite, const block_share& b)
{
    const row_sharing& share = *b.share;
    share.partials[formed] = below ? 1.0 : 0.0;
    share.partials[formed + 1] = finite ? 1.0 : 0.0;
    share.partials[formed + 2] =
        row_holder(p.rows[j], share.parts) == share.part ? p.columns[j * p.stride + j] : 0.0;
    return formed + 3;
}

// Column j's sums from every worker's records, put together as reflect_block
// gathers them; x0 its diagonal entry.
inline column_sums gathered_column(const reflector_set& p, std::size_t j, const block_share& b, double& x0)
{
    const row_sharing& share = *b.share;
    const std::size_t first = chunk_at(p, j);
    column_sums sums;
    double total = 0.0;
    visit_chunks(p, first, share.parts, 1, b.starts, share.gathered, b.taken,
                 [&](std::size_t, const double* record) { total = total + record[0]; });
    sums.squares.total = total;
    for (unsigned r = 0; r < share.parts; ++r) {
        const double* e = extras_of(r, 3, b.counts, b.starts, share.gathered);
        sums.below = sums.below || e[0] != 0.0;
        sums.finite = sums.finite && e[1] != 0.0;
    }
    x0 = extras_of(row_holder(p.rows[j], share.parts), 3, b.counts, b.starts, share.gathered)[2];
    return sums;
}

// Column j's reflector made from the whole column, gathered on every
// worker (make_reflector), each writing u back over its own rows.
inline void make_reflector_whole(reflector_set& p, std::size_t j, reflector& r, const block_share& b)
{
    const row_sharing& share = *b.share;
    const std::size_t count = p.rows.count - j, PW = p.stride;
    for (unsigned r0 = 0; r0 < share.parts; ++r0)
        b.counts[r0] = 0;
    for (std::size_t q = j; q < p.rows.count; ++q)
        ++b.counts[row_holder(p.rows[q], share.parts)];
    for (unsigned r0 = 0, start = 0; r0 < share.parts; start += b.counts[r0++])
        b.starts[r0] = start;
    std::size_t sent = 0;
    for (std::size_t x = 0; x < b.mine; ++x)
        if (share.positions[x] >= j)
            share.partials[sent++] = p.columns[share.positions[x] * PW + j];
    share.gather(share.context, share.partials, sent, b.counts, share.gathered);
    double* column = share.column;
    for (unsigned r0 = 0; r0 < share.parts; ++r0)
        b.taken[r0] = b.starts[r0];
    for (std::size_t q = j; q < p.rows.count; ++q)
        column[q - j] = share.gathered[b.taken[row_holder(p.rows[q], share.parts)]++];
    make_reflector(column, 1, index_set(p.rows.index + j, count), r);
    for (std::size_t x = 0; x < b.mine; ++x)
        if (const std::size_t q = share.positions[x]; q > j)
            p.columns[q * PW + j] = column[q - j];
}

// Reflector j (p.tau[j], u below row j of column j, or to be formed as
// x(q) / divisor where divisor is not 0) applied to the block's columns
// after j over the rows held here, as apply_reflector<false> applies it;
// column j+1's records and extras (column_records) taken on the way into
// share.partials.  Returns their doubles, or 0 for the block's last
// column.
[[gnu::always_inline]] inline std::size_t apply_reflector_shared(reflector_set& p, std::size_t j, double divisor,
                                                                 const block_share& b)
{
    const row_sharing& share = *b.share;
    const std::size_t nb = p.nb, c0 = j + 1, PW = p.stride;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    if (c0 >= nb) {
        if (divisor != 0)
            for (std::size_t x = 0; x < b.mine; ++x)
                if (const std::size_t q = share.positions[x]; q > j)
                    p.columns[q * PW + j] = p.columns[q * PW + j] / divisor;
        return 0;
    }
    const double tau = p.tau[j];
    const std::size_t width = nb - c0;
    constexpr std::size_t BW = block_width;
    alignas(64) double w[BW] = {}, part[BW] = {}, t[BW];
    // My chunks' sums of u(q) P(q, c), a record of `width` for each.
    std::size_t formed = 0, chunk = none;
    for (std::size_t x = 0; x < b.mine; ++x) {
        const std::size_t q = share.positions[x];
        if (q < j)
            continue;
        if (const std::size_t ch = chunk_of(p.rows[q]); ch != chunk) {
            if (chunk != none)
                std::memcpy(share.partials + formed++ * width, part + c0, width * sizeof(double));
            for (std::size_t c = c0; c < nb; ++c)
                part[c] = 0.0;
            chunk = ch;
        }
        double* pr = p.columns + q * PW;
        if (q > j && divisor != 0)
            pr[j] = pr[j] / divisor;
        const double uq = q == j ? 1.0 : pr[j];
        for (std::size_t c = c0; c < nb; ++c)
            part[c] = uq * pr[c] + part[c];
    }
    if (chunk != none)
        std::memcpy(share.partials + formed++ * width, part + c0, width * sizeof(double));
    const std::size_t first = chunk_at(p, j);
    chunk_counts(p, first, share.parts, width, 0, b.counts, b.starts);
    share.gather(share.context, share.partials, formed * width, b.counts, share.gathered);
    visit_chunks(p, first, share.parts, width, b.starts, share.gathered, b.taken,
                 [&](std::size_t, const double* record) {
                     for (std::size_t c = c0; c < nb; ++c)
                         w[c] = w[c] + record[c - c0];
                 });
    for (std::size_t c = c0; c < nb; ++c)
        t[c] = tau * w[c];
    // My rows updated, column c0's records for the next reflector on the
    // way.
    formed = 0;
    chunk = none;
    double squares = 0.0;
    bool below = false, finite = true;
    for (std::size_t x = 0; x < b.mine; ++x) {
        const std::size_t q = share.positions[x];
        if (q < j)
            continue;
        const double uq = q == j ? 1.0 : p.columns[q * PW + j];
        double* pr = p.columns + q * PW;
        for (std::size_t c = c0; c < nb; ++c)
            pr[c] = pr[c] - uq * t[c];
        if (q == j)
            continue;
        if (const std::size_t ch = chunk_of(p.rows[q]); ch != chunk) {
            if (chunk != none)
                share.partials[formed++] = squares;
            squares = 0.0;
            chunk = ch;
        }
        const double v = pr[c0];
        squares = v * v + squares;
        below = below || (q > c0 && !(v == 0.0));
        finite = finite && std::isfinite(v);
    }
    if (chunk != none)
        share.partials[formed++] = squares;
    return column_extras(p, c0, formed, below, finite, b);
}

// The reflections of a block made and applied within it (reflect_block's
// bits), its rows shared as above; p.chunk_starts and p.chunks set for the
// block's rows.  Every worker calls it alike; `scratch` as reflect_block's.
[[gnu::always_inline]] inline void reflect_block_shared(reflector_set& p, double* scratch, const row_sharing& share)
{
    p.applies = false;
    const std::size_t PW = p.stride, count = p.rows.count, nb = p.nb;
    const unsigned parts = share.parts;
    const block_share b{&share, held_positions(p, share), share.tally, share.tally + parts,
                        share.tally + 2 * parts};
    // The block's largest entry and whether all are finite, over every
    // worker's rows (reflect_block: whether anything needs watching).
    double largest = 0.0;
    bool finite = true;
    for (std::size_t x = 0; x < b.mine; ++x)
        for (std::size_t c = 0; c < nb; ++c) {
            const double v = p.columns[share.positions[x] * PW + c];
            largest = std::max(largest, std::fabs(v));
            finite = finite && v - v == 0.0;
        }
    share.partials[0] = largest;
    share.partials[1] = finite ? 1.0 : 0.0;
    for (unsigned r = 0; r < parts; ++r)
        b.counts[r] = 2;
    share.gather(share.context, share.partials, 2, b.counts, share.gathered);
    for (unsigned r = 0; r < parts; ++r) {
        largest = std::max(largest, share.gathered[2 * r]);
        finite = finite && share.gathered[2 * r + 1] != 0.0;
    }
    if (!(finite && 2 * std::sqrt(static_cast<double>(count)) * largest < reflection_limit(count))) {
        reflect_block_whole(p, scratch, b);
        return;
    }
    std::size_t sent = 0;  // column j's records and extras, when taken as the reflector before wrote it
    for (std::size_t j = 0; j < nb; ++j) {
        if (sent == 0) {
            bool below = false, all_finite = true;
            const std::size_t formed = column_records(p, j, b, below, all_finite);
            sent = column_extras(p, j, formed, below, all_finite, b);
        }
        chunk_counts(p, chunk_at(p, j), parts, 1, 3, b.counts, b.starts);
        share.gather(share.context, share.partials, sent, b.counts, share.gathered);
        double x0 = 0;
        const column_sums sums = gathered_column(p, j, b, x0);
        reflector r;
        double divisor = 0;
        switch (reflector_from_sums(sums, x0, r, divisor)) {
        case reflector_kind::left:
            p.tau[j] = 0.0;
            sent = 0;
            continue;
        case reflector_kind::plain:
            break;
        case reflector_kind::scaled:
            make_reflector_whole(p, j, r, b);
            divisor = 0;  // u is formed
            break;
        }
        if (row_holder(p.rows[j], parts) == share.part)
            p.columns[j * PW + j] = r.beta;
        p.tau[j] = r.tau;
        p.applies = p.applies || r.tau != 0.0;
        sent = apply_reflector_shared(p, j, divisor, b);
    }
}

}  // namespace householder::blocked
