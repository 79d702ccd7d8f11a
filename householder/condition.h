// An estimate of the condition number of A in the 2-norm, from the
// triangle R that the reduction leaves: A = Q R with Q orthogonal, so
//
//   cond(A) = ||A|| ||A^-1|| = ||R|| ||R^-1||      (2-norms).
//
// Both norms are estimated by Golub-Kahan bidiagonalization (the Lanczos
// method for singular values), ||R|| with products by R and R^T and
// ||R^-1|| with solves by R and R^T, each step a pass down R's rows and a
// pass up, each pass O(N^2) or less.  The largest singular value of the
// small bidiagonal matrix that the steps build is a lower bound of its
// norm, and so are the diagonal's (||R|| >= max|R(i,i)|, ||R^-1|| >= 1 /
// min|R(i,i)|): the estimate lies between max|R(i,i)| / min|R(i,i)| and
// cond(A), but for rounding.  The steps go on until both bounds have
// settled, 30 at most; on the tests' systems (condition_test) the estimate
// came within 1% of cond(A).
//
// R is reached one row at a time, and every pass visits the rows in one
// order: products by R and solves by R with i descending, products by R^T
// and solves by R^T with i ascending.  So R may be held anywhere, as long as
// its rows can be had in that order, or spread over processes by blocks
// of rows, each block's part of a pass made by its holder
// (triangle.h: spread_rows).  The arithmetic is fixed (the passes,
// the start, the order of every sum, when to stop), so the estimate has
// the same bits whoever computed R and however many threads or processes
// shared it.
#pragma once

#include <cstddef>

#include "householder/triangle.h"

namespace householder {

struct condition_estimate {
    enum class kind {
        none,        // not estimated: no solution, or nobody asked
        estimated,   // `value` holds the estimate; +inf beyond the range of doubles
        not_finite,  // R holds inf or NaN: there is nothing to estimate
    };
    kind what = kind::none;
    double value = 0;
};

// The doubles and indices of work that estimate_condition needs for order n.
inline constexpr std::size_t condition_work_doubles = 6;  // times n
inline constexpr std::size_t condition_work_indices = 1;  // times n

// The estimate for the triangle of order n >= 1 whose diagonal has no zero,
// its largest and smallest magnitudes given (NaN when a diagonal entry is
// NaN).  `work` holds 6n doubles and `ends` n indices.
condition_estimate estimate_condition(const triangle_rows& r, std::size_t n, double largest,
                                      double smallest, double* work, std::size_t* ends);

}  // namespace householder
