// What hsolve_rows, hsolve_flat and process 0 of hsolve_mpi share around
// the plan of a solve (plan/plan.h): the system file read into its
// storage, and the outcome written to the solution file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

#include "driver/solve_system.h"
#include "householder/matrix.h"
#include "householder/triangle.h"
#include "plan/plan.h"
#include "sysfile/scanner.h"
#include "sysfile/shared_read.h"

// Reads the order of the system into n; false, with the reason, when it
// cannot be read or is below 1.
bool read_order(sysfile::scanner& in, std::size_t& n, std::string& reason);

// What the run asked of the solve: its order, right-hand side, method,
// threads, and the estimate (the warning reads it).
plan::request program_request(std::size_t n, const solve_notes* notes);

// Every equation into A's rows (row(context, i) gives row i, n doubles,
// the first time it is asked for) and the plan's b, shared among the
// plan's team where the system file is a regular file
// (driver/read_equations.h); for the blocked method each row's extent is
// taken while it is in the cache, and the sweep told so.  Ends as
// sysfile::equations_end::failed with the reason, or no_storage where a
// row could not be had.
sysfile::equations_end read_equations(sysfile::scanner& in, plan::solve_plan& p,
                                      double* (*row)(void* context, std::size_t i), void* context,
                                      std::string& reason);

// After the sweep, on the triangle R it left and the reduced b (b[i *
// stride]): the degeneracy line or the solution.  The record, the time
// from `swept` on among it, goes to the notes.
void finish_and_write(std::FILE* out, plan::solve_plan& p, const householder::triangle_rows& r,
                      const double* b, std::size_t stride, solve_notes* notes,
                      std::chrono::steady_clock::time_point swept);
