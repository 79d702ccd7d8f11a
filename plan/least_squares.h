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
    // Or the matrix reduced where the caller holds it, set before obtain:
    // row i at given_a + i * given_ld (given_ld at least columns), reached
    // through a table of its rows where given_ld is not the row length.
    double* given_a = nullptr;
    std::size_t given_ld = 0;
    std::unique_ptr<double*[]> a_rows;
    // The sweep's panels: a wide A's, for Q [y; 0], and a tall A's kept for
    // right-hand sides that come later (keep, set before obtain).
    householder::blocked::panel_log panels;
    bool keep = false;
};

// Settles the solve of A (m x n) X = B (rhs columns): the kernel path and
// the threads (at most the process's cores), the condition estimate with
// `estimate`.
void settle(least_squares& l, std::size_t m, std::size_t n, std::size_t rhs, unsigned threads, bool estimate);

// Obtains every buffer and starts the team, as obtain(solve_plan&) does.
obtained obtain(least_squares& l);

// The matrix reduced, where it is held: l.a, or the caller's.
householder::matrix_ref reduced(const least_squares& l);

// The solve, once A and B are in place: solved, degenerate (R has an exact
// zero on its diagonal: the record says where; no X), or stopped (*stop
// became true before the last panel).
outcome solve(least_squares& l, householder::progress_hook progress, const bool* stop);

// After a solve of a tall A that kept its panels and was not degenerate:
// `rhs` columns of B (m x rhs, row length rhs, overwritten) solved as the
// solve would have solved them with A, the same bits: Q' applied through
// the kept panels (kept_panels.h), X (n x rhs, row length rhs) and each
// column's residual norm.  False where its storage cannot be had.
bool solve_later(const least_squares& l, double* b, std::size_t rhs, double* x, double* norms);

}  // namespace plan
