// What one solve works on, storage-neutral.
#pragma once

#include <cstddef>

#include "householder/matrix.h"
#include "householder/product.h"

namespace householder {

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

// What the sweep did, counted when someone asks (system_storage::counts).
struct sweep_counts {
    std::size_t full = 0;        // columns reflected with every term computed
    std::size_t structured = 0;  // columns reflected over the non-zeros of their vector
    std::size_t skipped = 0;     // columns with nothing but zeros below the diagonal
    double multiply_adds = 0;    // of the products H T that applied the reflections
};

// A has row length n in contiguous storage; H and T are packed with the
// row length m of the current column.  The vectors hold n entries each.
struct system_storage {
    std::size_t n;
    matrix_ref a, h, t;
    double* b;
    double* v;
    double* w;
    double* pack;          // pack_doubles(path, n) doubles
    row_extent* extent;       // n entries, scratch of the sweep
    std::size_t* candidates;  // n entries, scratch of the sweep
    std::size_t* support;     // n entries, scratch of the sweep
    kernel_path path;
    // A column is reflected over the non-zeros of its vector alone while that
    // does at most this share of the multiply-adds of the whole product
    // (sweep.h); 0 computes every term of every column.
    double structured_share;
    progress_hook progress;   // report null: nobody is told
    sweep_counts* counts = nullptr;  // null: nobody counts
};

// One more column of `kind` (a member of sweep_counts), whose products
// took `multiply_adds`, when someone counts.
inline void count_column(const system_storage& s, std::size_t sweep_counts::*kind,
                         double multiply_adds)
{
    if (s.counts) {
        ++(s.counts->*kind);
        s.counts->multiply_adds += multiply_adds;
    }
}

}  // namespace householder
