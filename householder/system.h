// What one solve works on, storage-neutral.
#pragma once

#include <cstddef>

#include "householder/matrix.h"
#include "householder/product.h"

namespace householder {

struct team;

// Where the non-zeros of a row of the trailing block may lie (structure.h).
struct row_extent {
    std::size_t begin;
    std::size_t end;
    bool negative_zero;
};

// Told the share of the sweep's work done, from 0 to 1, as it goes on.
struct progress_hook {
    void (*report)(void* context, double share) = nullptr;
    void* context = nullptr;
};

// A has row length n in contiguous storage; H and T are packed with the
// row length m of the current column.  The vectors hold n entries each.
struct system_storage {
    std::size_t n;
    matrix_ref a, h, t;
    double* b;
    double* v;
    double* w;
    double* pack;          // a buffer for each member of the team, each
                           // pack_doubles(path, n) doubles, pack_stride apart
    std::size_t pack_stride;
    row_extent* extent;       // n entries, scratch of the sweep
    std::size_t* candidates;  // n entries, scratch of the sweep
    std::size_t* support;     // n entries, scratch of the sweep
    kernel_path path;
    // A column is reflected over the non-zeros of its vector alone while that
    // does at most this share of the multiply-adds of the whole product
    // (sweep.h); 0 computes every term of every column.
    double structured_share;
    progress_hook progress;   // report null: nobody is told
    // The threads that share a column (team.h), or null: one thread.  A
    // column is shared once its product has at least shared_work
    // multiply-adds (sweep.h).
    team* crew;
    double shared_work;
};

}  // namespace householder
