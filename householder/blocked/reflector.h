// The reflector of one column, with its sign chosen against cancellation.
//
// For the column x = (x(0), ..., x(m-1)) from the diagonal down, at the
// rows rows[0] < rows[1] < ... of A (x(0) on the diagonal):
//
//   nu   = sqrt(chunked sum of x(q)^2)          (definition.h)
//   s    = -1 when x(0) < 0, else +1            (+0.0, -0.0 and NaN: +1)
//   h    = |x(0)| + nu                          (no cancellation: both >= 0)
//   tau  = h / nu
//   u(0) = 1,  u(q) = x(q) / (s h)  for q >= 1
//   beta = -s nu
//
// so that (I - tau u u') x = beta e1: the column goes onto -nu e1 when
// x(0) >= 0 and onto +nu e1 when x(0) < 0, and |u(q)| <= 1.  A column with
// nothing but exact zeros below the diagonal (NaN is not zero) is left as
// it is: tau = 0, beta = x(0).
//
// Where the sum of squares leaves the range of doubles (below 2^-970 or
// above DBL_MAX) and x is finite, the same formulas are evaluated on x
// times 2^-e, e the largest exponent in x: tau and u do not change with
// the scale, and beta = -s (nu' 2^e), so every rounding is the one that the
// formulas make with unlimited range (up to entries that the scaling makes
// subnormal).  With inf or NaN in x, the plain formulas stand.
#pragma once

#include <cmath>
#include <cstddef>

#include "householder/blocked/definition.h"

#include "householder/matrix.h"

namespace householder::blocked {

struct reflector {
    double tau = 0.0;
    double beta = 0.0;
};

// What a reflector needs of its column, gathered as the column is read (or
// written): the chunked sum of x(q)^2, whether some x(q), q >= 1, is other
// than an exact zero, and whether every x(q) is finite.
struct column_sums {
    chunked_sum squares;
    bool below = false;
    bool finite = true;

    void add(std::size_t q, std::size_t row, double x)
    {
        squares.add(row, x * x);
        below = below || (q >= 1 && !(x == 0.0));
        finite = finite && std::isfinite(x);
    }
};

// The reflector from its column's sums and x(0), as make_reflector makes
// it: `left` for a column left as it is (r.tau = 0, r.beta = x(0)); `plain`
// with r set and u(q) = x(q) / divisor still to be formed, q >= 1; or
// `scaled` where the sums of squares left the range and the column is to
// be made by make_reflector itself.
enum class reflector_kind { left, plain, scaled };
reflector_kind reflector_from_sums(const column_sums& sums, double x0, reflector& r, double& divisor);

// x(q) at x[q * stride] for q < rows.count, at the rows rows[q] of A.
// Returns false for a column left as it is (r.tau = 0, r.beta = x(0)).
// Otherwise writes u(q) over x(q) for q >= 1 and leaves x(0) to the
// caller, who stores beta there.
bool make_reflector(double* x, std::size_t stride, index_set rows, reflector& r);

}  // namespace householder::blocked
