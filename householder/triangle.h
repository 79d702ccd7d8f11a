// The triangle R that the sweep leaves in A, as the end of a solve reads
// it: row by row from the diagonal on.  In one process every row is in A;
// where the columns are spread over processes, the rows are
// dealt out by blocks, and each pass over them is made block by block
// where the block lies (spread_rows), so the triangle is never held whole
// in one place.  Whoever reads it asks for its rows in one direction at a
// time (ascending, or descending as back substitution does).
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

// Where R's rows are spread over processes by whole blocks of rows, each
// process holding the rows of some blocks (from the diagonal on) and the
// whole diagonal.  A pass over the rows is then made block after block,
// in the pass's order, by the process that holds the block, which hands
// the vectors the pass wrote to every process before another process takes
// a block: the arithmetic is the one process's, operation for operation,
// and only vectors of n move.
struct spread_rows {
    std::size_t block;  // rows in a block: block k holds rows [k block, (k + 1) block)
    unsigned self;      // this process
    // The process that holds the block that starts at row `first`.
    unsigned (*holder)(void* context, std::size_t first);
    // Entries [lo, hi) of the `count` vectors, from process `from` to
    // every process.
    void (*share)(void* context, unsigned from, double* const* vectors, std::size_t count, std::size_t lo,
                  std::size_t hi);
    // Whether `mine` holds on some process.
    bool (*anywhere)(void* context, bool mine);
};

struct triangle_rows {
    std::size_t n;
    // R(i, i .. n-1), contiguous; valid until the next call.
    const double* (*row)(void* context, std::size_t i);
    // R(i, i), without bringing the row.
    double (*diagonal)(void* context, std::size_t i);
    void* context;
    // A column from which row i holds only +0.0, where it is known without
    // reading the row (the sweep's extents); null: not known.
    std::size_t (*bound)(void* context, std::size_t i) = nullptr;
    // Null where every row is at hand; then row() serves only the rows of
    // the blocks this process holds, and the passes below go through
    // spread's hooks.
    const spread_rows* spread = nullptr;
};

// work(i) for the rows i from n - 1 down, each row on the process that
// holds it; a row writes only entry i of the `count` vectors.
template <class Work>
void rows_down(const triangle_rows& t, Work&& work, double* const* vectors, std::size_t count)
{
    if (!t.spread) {
        for (std::size_t i = t.n; i-- > 0;)
            work(i);
        return;
    }
    const spread_rows& s = *t.spread;
    // A run of blocks with one holder, [first, run_end), shared at its end.
    std::size_t run_end = t.n;
    for (std::size_t end = t.n; end > 0;) {
        const std::size_t first = (end - 1) / s.block * s.block;
        const unsigned holder = s.holder(t.context, first);
        if (holder == s.self)
            for (std::size_t i = end; i-- > first;)
                work(i);
        if (first == 0 || s.holder(t.context, first - s.block) != holder) {
            s.share(t.context, holder, vectors, count, first, run_end);
            run_end = first;
        }
        end = first;
    }
}

// work(i) for the rows i from 0 up, each row on the process that holds it;
// a row writes entries from i on of the `count` vectors (only entry i
// where `own_entry`).
template <class Work>
void rows_up(const triangle_rows& t, Work&& work, double* const* vectors, std::size_t count, bool own_entry)
{
    if (!t.spread) {
        for (std::size_t i = 0; i < t.n; ++i)
            work(i);
        return;
    }
    const spread_rows& s = *t.spread;
    std::size_t run_first = 0;
    for (std::size_t first = 0; first < t.n; first += s.block) {
        const std::size_t end = first + s.block < t.n ? first + s.block : t.n;
        const unsigned holder = s.holder(t.context, first);
        if (holder == s.self)
            for (std::size_t i = first; i < end; ++i)
                work(i);
        if (end == t.n || s.holder(t.context, end) != holder) {
            s.share(t.context, holder, vectors, count, run_first, own_entry ? end : t.n);
            run_first = end;
        }
    }
}

// Whether found(i) holds for some row i, each row asked on the process
// that holds it.
template <class Found>
bool any_row(const triangle_rows& t, Found&& found)
{
    bool mine = false;
    if (!t.spread) {
        for (std::size_t i = 0; i < t.n && !mine; ++i)
            mine = found(i);
        return mine;
    }
    const spread_rows& s = *t.spread;
    for (std::size_t first = 0; first < t.n && !mine; first += s.block)
        if (s.holder(t.context, first) == s.self)
            for (std::size_t i = first; i < t.n && i < first + s.block && !mine; ++i)
                mine = found(i);
    return s.anywhere(t.context, mine);
}

// The triangle of a system whose columns are all held in s, after its
// sweep (which leaves each row's extent a bound of its non-zeros).
triangle_rows held_triangle(const system_storage& s);

}  // namespace householder
