// A least-squares solve held in memory (the library's calls), by the
// blocked method: a tall A (m >= n) reduced with B and each column of X
// solved from the first n rows of Q' B, its residual norm from the rest;
// a wide A (m < n) reduced as its transpose, each column of X the
// solution of least norm, Q [y; 0] with R' y = b
// (householder/blocked/least_squares.h).  The diagonal, the degeneracy,
// the condition estimate of R and what the digits are worth are a square
// solve's (finish.h).
#pragma once

#include <cstddef>
#include <memory>

#include "householder/sweep.h"
#include "plan/plan.h"
#include "plan/solve.h"

namespace plan {

struct least_squares {
    std::size_t m = 0, n = 0, rhs = 0;
    bool wide = false;                  // m < n
    std::size_t rows = 0, columns = 0;  // of the matrix reduced: m x n, or n x m for a wide A
    solve_plan p;
    // A panel's products are shared once they have this many multiply-adds
    // (householder/sweep.h); the tests set 0 to share every one.
    double shared_work = householder::default_shared_work;
    // What the caller fills before solve_least_squares: the matrix reduced
    // (rows x columns, row length columns: A, or A' for a wide A) and B
    // (m x rhs, row length rhs).  After it, X (n x rhs, row length rhs) and
    // each column's residual norm ||b - A x|| (m > n; 0 otherwise).
    std::unique_ptr<double[]> a, b, x, norms;
    householder::blocked::panel_log panels;  // a wide A's, for Q [y; 0]
};

// Settles the solve of A (m x n) X = B (rhs columns): the kernel path and
// the threads (at most the process's cores), the condition estimate with
// `estimate`.
void settle(least_squares& l, std::size_t m, std::size_t n, std::size_t rhs, unsigned threads, bool estimate);

// Obtains every buffer and starts the team, as obtain(solve_plan&) does.
obtained obtain(least_squares& l);

// The solve, once A and B are in place: solved, degenerate (R has an exact
// zero on its diagonal: the record says where; no X), or stopped (*stop
// became true before the last panel).
outcome solve(least_squares& l, householder::progress_hook progress, const bool* stop);

}  // namespace plan
