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

// Reads the order of the system into n and records it in the notes; false,
// with the reason in the notes, when it cannot be read or is below 1.
bool read_order(sysfile::scanner& in, std::size_t& n, solve_notes* notes);

// The plan of a program's solve of order n settled (program_request), and
// its buffers obtained and its team started, with the matrices that the
// method holds (matrix_bytes) able to exist beside them; false, with the
// reason in the notes, when they cannot be had.
bool obtain_program_plan(plan::solve_plan& p, std::size_t n, solve_notes* notes);

// Why the storage of the program's solve could not be obtained: the
// matrices and the plan's buffers together (plan/words.h).
std::string program_storage_reason(const plan::solve_plan& p);

// What the run asked of the solve: its order, right-hand side, method,
// threads, and the estimate (the warning reads it).
plan::request program_request(std::size_t n, const solve_notes* notes);

// Every equation into A's rows (row(context, i) gives row i, n doubles,
// the first time it is asked for) and the plan's b, shared among the
// plan's team where the system file is a regular file
// (driver/read_equations.h); for the blocked method each row's extent is
// taken while it is in the cache, and the sweep told so.  False, with the
// reason in the notes (the read's, or the storage's where a row could not
// be had), when they cannot all be read.
bool read_equations(sysfile::scanner& in, plan::solve_plan& p, double* (*row)(void* context, std::size_t i),
                    void* context, solve_notes* notes);

// The sweep of the system read into A (row length n) and the plan's b, and
// the degeneracy line or the solution written (finish_and_write).
void solve_and_write(std::FILE* out, plan::solve_plan& p, householder::matrix_ref a, solve_notes* notes);

// After the sweep, on the triangle R it left and the reduced b (b[i *
// stride]): the degeneracy line or the solution.  The record, the time
// from `swept` on among it, goes to the notes.
void finish_and_write(std::FILE* out, plan::solve_plan& p, const householder::triangle_rows& r,
                      const double* b, std::size_t stride, solve_notes* notes,
                      std::chrono::steady_clock::time_point swept);
