// Least squares by the blocked method.  A tall A (m x n, m >= n) is
// reduced by the same panels as a square system, its rows m and its
// columns n: R in its first n rows, Q' B in B.  The solution of R x =
// (Q' b)(0 .. n-1) minimises ||b - A x||, which is ||(Q' b)(n .. m-1)||.
// A wide A (m < n) is reduced as its transpose (n x m), A' = Q R, and the
// solution of least norm is x = Q [y; 0] with R' y = b.  Every sum is
// defined in doc/design.md ("Least squares"); the reduction's reference
// is reference.h's.
#pragma once

#include <cstddef>

#include "householder/blocked/kept_panels.h"
#include "householder/blocked/sweep.h"
#include "householder/system.h"
#include "householder/team.h"

namespace householder::blocked {

// A tall system: A of m x n (m >= n), row i at row_of(a, i, n); B of m x
// rhs, B(i, j) at b[i * b_stride + j] (b null: none); extent m entries.
struct tall_system {
    matrix_ref a;
    std::size_t m = 0, n = 0;
    double* b = nullptr;
    std::size_t b_stride = 0, rhs = 0;
    kernel_path path = kernel_path::portable;
    team* crew = nullptr;
    double shared_work = 0;
    workspace* w = nullptr;  // allocate_workspace for m rows
    row_extent* extent = nullptr;
    progress_hook progress;
    sweep_counts* counts = nullptr;
    const bool* stop = nullptr;
};

// Reduces the tall system: R on and above A's diagonal, u below it, Q' B
// in B, all of the system as scaled by 2^-a (A) and 2^-b_j (column j of
// B: scale_exponent with K the bits of m), into w.  With the reference
// path, by the reference loops.  Each row's extent is after it a bound of
// its non-zeros in R.
void triangularise_tall(const tall_system& t);

// ||(r(n), .., r(m-1))|| 2^exponent, r(i) = b[i * stride]: with e the
// largest exponent among the entries that are not exact zeros, the square
// root of the chunked sum of (r(i) 2^-e)^2, times 2^(e + exponent); with
// inf or NaN among them, the root of the sum of the r(i)^2 as they are, a
// NaN made the positive quiet NaN.
double residual_norm(const double* b, std::size_t stride, std::size_t m, std::size_t n, int exponent);

// y from R' y = b, R the n x n triangle on and above the diagonal of a
// (row i at row_of(a, i, width)): y(i) = b(i), then y(i) = y(i) - y(c)
// R(c, i) for c ascending from 0, then y(i) = y(i) / R(i, i), each
// operation rounded on its own.  b(i) at b[i * stride].
void forward_substitute(matrix_ref a, std::size_t width, std::size_t n, const double* b, std::size_t stride,
                        double* y);

// x = Q x over the m rows of a tall A that a sweep reduced and whose
// panels log kept (u below the diagonal of a, row i at row_of(a, i,
// width)): the panels from the last to the first, each applied as I - U T
// U' (apply_q in design.md).
void apply_q(const panel_log& log, matrix_ref a, std::size_t width, double* x);

}  // namespace householder::blocked
