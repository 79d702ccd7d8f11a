// The equations of a system file read into a solve's storage, shared among
// the threads of the solve's team (sysfile/shared_read.h): for both
// programs.
#pragma once

#include <cstddef>

#include "householder/system.h"
#include "sysfile/shared_read.h"

namespace householder {
struct team;
}

// The team as the reader's runner: its members run the reader's jobs.
// Null, or a team of one: the caller alone.
sysfile::runner team_runner(householder::team* crew);

// Where the equations of a system of order n go: A's rows (row(context,
// i) gives row i, as sysfile::equation_rows says) and b; with `extent`,
// each row is surveyed as it arrives (blocked::row_survey) into extent[i]
// and `largest`.
struct equation_storage {
    std::size_t n = 0;
    double* (*row)(void* context, std::size_t i) = nullptr;
    void* context = nullptr;
    double* b = nullptr;
    householder::row_extent* extent = nullptr;
    double* largest = nullptr;
};

// Reads the n equations that follow the order from `in` into `s`, shared
// among the members of `crew` (null: one thread), each member surveying
// the rows it completes with a largest magnitude of its own, the largest
// of them taken at the end.  rows_told in the result says whether every
// row was surveyed in its final values; where not, the caller leaves the
// survey to the sweep.  Ends as no_storage also when the surveys' storage
// cannot be had.
sysfile::equations_read read_system_equations(sysfile::scanner& in, const equation_storage& s,
                                              householder::team* crew);
