// LAPACK's QR and LU solves of a row-major system through LAPACKE, on
// OpenBLAS: what solve_bench times the library against.  Where LAPACKE or
// OpenBLAS was not found when the build was configured, nothing is solved
// and lapack_missing() says why.
#pragma once

#include <cstddef>
#include <string>

// Whether the solves below were built.
bool lapack_built();

// One line: the LAPACKE and OpenBLAS timed (their versions and OpenBLAS's
// build), or why they are not.
std::string lapack_description();

// The threads OpenBLAS's calls share from now on (at least 1).
void lapack_threads(unsigned threads);

// x = the solution of A x = b, A n x n row-major (entry (i, j) at
// a[i * n + j]) and left as it is, b of n entries: a copy of A taken and
// factored as LAPACK factors any matrix.  The row-major A is the
// column-major A^T, so each call factors its copy as A^T and solves with
// the factors transposed: LAPACKE's row-major calls, which copy A into
// column-major order and back, took 20% to 60% longer at N = 1000 and 2000.
//   QR: dgeqrf (A^T = Q R), dtrtrs (R^T y = b), dormqr (x = Q y);
//   LU: dgetrf (A^T = P L U), dgetrs with its transpose (A x = b): dgesv
//       with the solve transposed.
// False when LAPACK reports a failure (or was not built).
bool lapack_qr_solve(std::size_t n, const double* a, const double* b, double* x);
bool lapack_lu_solve(std::size_t n, const double* a, const double* b, double* x);

// A kept QR factorisation and a later right-hand side through it, LAPACK's
// best case: A given column-major (f holds A(i, j) at f[i + j * n] on
// entry), factored in place as A = Q R (dgeqrf, tau of n entries); then
// x = R^-1 Q' b by dormqr and dtrtrs on those factors.  False when LAPACK
// reports a failure (or was not built).
bool lapack_qr_factor(std::size_t n, double* f, double* tau);
bool lapack_qr_later(std::size_t n, const double* f, const double* tau, const double* b, double* x);

// Least squares by LAPACK's dgels, its best case: A (m x n, m >= n)
// column-major in f (overwritten by its factors), B of m entries in x (the
// solution in its first n), the workspace of the size dgels asks for.
// False when LAPACK reports a failure (or was not built).
bool lapack_least_squares(std::size_t m, std::size_t n, double* f, double* x);
