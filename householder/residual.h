// How well x satisfies A x = b, the rows of A taken one at a time, so that
// they may come from wherever A is kept (a file read again, an array):
//
//   max|b - A x| / (max row sum |A| max|x| + max|b|)
//
// every product and sum in long double, 0 when the numerator is 0.  A NaN
// anywhere shows as NaN.
#pragma once

#include <cstddef>

namespace householder {

struct residual_sums {
    long double largest_x = 0;    // max |x(j)|
    long double largest_b = 0;    // max |b(i)|
    long double largest_sum = 0;  // max sum_j |a(i, j)|
    long double largest_r = 0;    // max |b(i) - sum_j a(i, j) x(j)|
};

// The larger of the two, where NaN is larger than anything, so that it shows.
long double larger(long double a, long double b);

// Sums for the solution x of order n, before any row.
residual_sums start_residual(const double* x, std::size_t n);

// sum_j |row(j)| over the n entries of a row, j ascending.
long double absolute_sum(const double* row, std::size_t n);

// Row i of A (n entries) and b(i).
void add_residual_row(residual_sums& sums, const double* row, double b, const double* x,
                      std::size_t n);

// The same but for the row sum, where the largest row sum of |A| is known
// already (it is the same for every right-hand side of one A).
void add_residual_only(residual_sums& sums, const double* row, double b, const double* x,
                       std::size_t n);

// The relative residual of the rows added.
long double relative_residual(const residual_sums& sums);

}  // namespace householder
