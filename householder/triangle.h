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
};

// The triangle of a system whose columns are all held in s.
triangle_rows held_triangle(const system_storage& s);

}  // namespace householder
