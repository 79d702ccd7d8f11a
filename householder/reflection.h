// Generating the Householder reflection of one column.
//
// For a column col[0 .. m-1] (diagonal first), the reflection I - 2 v v'
// maps the column onto -nu e1.  It is formed as an explicit matrix H.
#pragma once

#include <cstddef>

#include "householder/matrix.h"

namespace householder {

// The unit reflection vector of col[0 .. m-1]:
//
//   nu     = sqrt(sum col(i)^2)
//   lambda = sqrt((nu + col(0))^2 + sum_{i>0} col(i)^2)
//   v      = (col + nu e1) / lambda
//
// with both sums from +0.0, i ascending.  Writes v[0 .. m-1], returns nu.
// The plus sign is kept whatever the sign of col(0).  When a sum of squares
// would overflow or underflow, the same formulas are evaluated on the column
// scaled by exact powers of two, which gives what they would give with
// unlimited range (columns with inf or NaN entries excepted).
//
// With `cancellation`, also nu / lambda there (computed apart, v and nu
// unchanged): at most 1/sqrt(2) when col(0) >= 0, and large when col(0) is
// negative and carries nearly all of nu, as nu + col(0) then cancels
// (householder/accuracy.h says what that costs).
double reflection_vector(const double* col, std::size_t m, double* v, double* cancellation = nullptr);

// One entry of the reflection matrix H = I - 2 v v', from vc = v(c) and
// vr = v(r): 1 - (t + t) on the diagonal (r = c) and t * (-2) elsewhere,
// with t = v(c) * v(r).  Every way of applying H rounds its entries so.
inline double reflection_entry(double vc, double vr, bool diagonal)
{
    const double t = vc * vr;
    return diagonal ? 1.0 - (t + t) : t * -2.0;
}

// H(c, r) = reflection_entry(v(c), v(r), r == c), for every c and r in
// `entries` (all of 0 .. m-1, or a list): H formed as a matrix.
void reflection_matrix(const double* v, index_set entries, const view& h);

}  // namespace householder
