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

// A system as a caller reaches it: row i of A (n entries, valid until the
// next call with the same scratch; the caller may fill `scratch`, n
// doubles, and return it) and B(i, j).
struct row_source {
    const double* (*row)(void* context, std::size_t i, double* scratch);
    double (*b)(void* context, std::size_t i, std::size_t j);
    void* context;
};

// The largest row sum of |A|: the same for every column of B.
long double largest_row_sum(const row_source& a, std::size_t n, double* scratch);

// Both of the above for column j of B in one pass over A: the largest row
// sum of |A| and the relative residual of x (n entries), with the bits of
// largest_row_sum and column_residual.  Each row's two sums are formed side
// by side, and two rows at a time, each sum in its own order; scratch
// holds 2n doubles.
struct sum_and_residual {
    long double largest_sum;
    long double residual;
};
sum_and_residual row_sum_and_residual(const row_source& a, std::size_t j, const double* x, std::size_t n,
                                      double* scratch);

// The relative residual of x (n entries) for column j of B, the largest
// row sum of |A| given.
long double column_residual(const row_source& a, std::size_t j, const double* x, std::size_t n,
                            long double largest_sum, double* scratch);

}  // namespace householder
