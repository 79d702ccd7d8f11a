// The triangle R that the sweep leaves in A, as the end of a solve reads
// it: row by row from the diagonal on.  In one process every row is in A;
// where the columns are spread over processes, the rows are brought
// together a batch at a time as they are asked for, so the triangle is
// never held whole in one place.  Whoever reads it asks for its rows in
// one direction at a time (ascending, or descending as back substitution
// does), which is what lets the rows come in batches.
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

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
};

// The triangle of a system whose columns are all held in s, after its
// sweep (which leaves each row's extent a bound of its non-zeros).
triangle_rows held_triangle(const system_storage& s);

}  // namespace householder
