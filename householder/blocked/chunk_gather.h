// Sums over rows formed where the rows lie and put together in chunk
// order: the bookkeeping of workers that share a set's rows by chunks
// (apply_shared.h: row_holder).  Each worker sends, for every chunk it
// holds from some chunk on, a record of the same length (the chunk's sums,
// each from +0.0), in ascending chunk order, and maybe a few doubles
// after them (its extras); share.gather hands every worker every worker's
// doubles, and each then visits the chunks' records in ascending chunk
// order, which is the order of the chunked sum (definition.h).
#pragma once

#include <cstddef>

#include "householder/blocked/apply_shared.h"
#include "householder/blocked/reflector_set.h"

namespace householder::blocked {

// The worker that holds chunk k of set p.
inline unsigned chunk_holder(const reflector_set& p, std::size_t k, unsigned parts)
{
    return row_holder(p.rows[p.chunk_starts[k]], parts);
}

// The chunk of set p that holds position q.
inline std::size_t chunk_at(const reflector_set& p, std::size_t q)
{
    std::size_t k = 0;
    while (k + 1 < p.chunks && p.chunk_starts[k + 1] <= q)
        ++k;
    return k;
}

// Where every worker's doubles begin in what share.gather hands back, and
// how many each sends: `each` for every chunk of p from chunk `first` on
// that it holds, then `extra`.  starts and counts hold `parts` entries.
inline void chunk_counts(const reflector_set& p, std::size_t first, unsigned parts, std::size_t each,
                         std::size_t extra, std::size_t* counts, std::size_t* starts)
{
    for (unsigned r = 0; r < parts; ++r)
        counts[r] = extra;
    for (std::size_t k = first; k < p.chunks; ++k)
        counts[chunk_holder(p, k, parts)] += each;
    for (unsigned r = 0, start = 0; r < parts; start += counts[r++])
        starts[r] = start;
}

// visit(k, record) for the chunks of p from `first` on, ascending, each
// record in the gathered doubles as chunk_counts laid them out.  `taken`
// holds `parts` entries.
template <class F>
[[gnu::always_inline]] inline void visit_chunks(const reflector_set& p, std::size_t first, unsigned parts,
                                                std::size_t each, const std::size_t* starts,
                                                const double* gathered, std::size_t* taken, F&& visit)
{
    for (unsigned r = 0; r < parts; ++r)
        taken[r] = starts[r];
    for (std::size_t k = first; k < p.chunks; ++k) {
        const unsigned r = chunk_holder(p, k, parts);
        visit(k, gathered + taken[r]);
        taken[r] += each;
    }
}

// Worker r's extras, the last `extra` of its doubles.
inline const double* extras_of(unsigned r, std::size_t extra, const std::size_t* counts, const std::size_t* starts,
                               const double* gathered)
{
    return gathered + starts[r] + counts[r] - extra;
}

// The positions of set p's rows held here into share.positions, ascending;
// returns how many.
inline std::size_t held_positions(const reflector_set& p, const row_sharing& share)
{
    std::size_t mine = 0;
    for (std::size_t q = 0; q < p.rows.count; ++q)
        if (row_holder(p.rows[q], share.parts) == share.part)
            share.positions[mine++] = q;
    return mine;
}

}  // namespace householder::blocked
