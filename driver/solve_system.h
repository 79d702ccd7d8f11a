// The one seam between the console driver and a solver.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>

#include "plan/record.h"
#include "householder/system.h"
#include "sysfile/number_text.h"

// What a run asks of the solver besides its two streams, and what it tells a
// person at a terminal besides its outcome line.
struct solve_notes {
    // Threads that share the reduction; the solution does not depend on it.
    unsigned threads = 1;
    // How A is reduced; each method's solution is the same for any number
    // of threads.
    householder::solve_method method = householder::solve_method::explicit_matrix;
    // Significant digits of each component of x in the solution file.
    int digits = sysfile::default_digits;
    // Called as the sweep goes on with the share of its work done, from 0
    // to 1; null when nobody is to be told.
    void (*progress)(void* context, double share) = nullptr;
    void* context = nullptr;
    // Why the solve failed, when it returns -1: one line without its end,
    // such as "row 2, coefficient 1 (line 3, column 5): 'x' is not a number".
    std::string reason;
    // Where to record what the run did; null when nobody asked.
    solve_record* record = nullptr;
};

// The order, in the record when there is one.
inline void record_order(solve_notes* notes, std::size_t order)
{
    if (notes && notes->record)
        notes->record->order = order;
}

// Records why a solve failed, when someone asks, and returns -1.
inline int solve_failed(solve_notes* notes, std::string reason)
{
    if (notes)
        notes->reason = std::move(reason);
    return -1;
}

// Reads the system from `in`, solves it and writes the solution, or the
// degeneracy line, to `out`.  Returns 1 when the solve completed and -1 when
// the system could not be read or its storage could not be obtained; then
// nothing has been written.  Opens and closes neither stream.  With
// `notes`, reports progress and the reason for a failure there.
//
// Each program links exactly one definition: hsolve_rows the solver over
// row storage, hsolve_flat the one over contiguous storage.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes);

// The program's name, and one line on how it keeps its matrices.
extern const char program_name[];
extern const char program_storage[];
