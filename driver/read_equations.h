// The equations of a system file read into a solve's storage, shared among
// the threads of the solve's team (sysfile/shared_read.h): for both
// programs.
#pragma once

#include <cstddef>

#include "householder/solve.h"
#include "sysfile/shared_read.h"

namespace householder {
struct team;
}

// The team as the reader's runner: its members run the reader's jobs.
// Null, or a team of one: the caller alone.
sysfile::runner team_runner(householder::team* crew);

// Reads the n equations that follow the order from `in` into A's rows
// (row(context, i) gives row i, as sysfile::equation_rows says) and vec.b,
// shared among the members of `crew` (null: one thread).  For the blocked
// method each row is surveyed as it arrives (blocked::row_survey), A's
// largest magnitude taken over the members' surveys, and vec says so
// (note_rows_surveyed), unless the rows were not surveyed in their final
// values; the sweep then surveys them itself.  Ends as no_storage also
// when the surveys' storage cannot be had.
sysfile::equations_read read_system_equations(sysfile::scanner& in, std::size_t n,
                                              double* (*row)(void* context, std::size_t i), void* context,
                                              householder::vectors& vec, householder::team* crew);
