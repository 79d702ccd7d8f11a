// The triangular system left by the sweep.
#pragma once

#include "householder/system.h"
#include "householder/triangle.h"

namespace householder {

// Whether a diagonal entry of R is exactly zero.
bool degenerate(const triangle_rows& r);
bool degenerate(const system_storage& s);

// x(i) = (b(i) - sum_{c>i} x(c) R(i, c)) / R(i, i), i from n-1 down, the
// sum taken c ascending; b(i) at b[i * stride].  The rows are asked for
// from the last up.
void back_substitute(const triangle_rows& r, const double* b, std::size_t stride, double* x);

// x(i) 2^e as back substitution gives x(i) (b(i) at b[i * stride], x(c)
// for c > i as it gave them), rounded once: the sum as back substitution
// forms it divided by R(i, i) 2^-e, both scaled by one more power of two
// where that keeps them normal doubles (exactly), so that an x(i) 2^e
// below the normal range is not rounded twice; where no power keeps both
// normal, x(i) 2^e from the x(i) given.  Row i is asked for.
double scaled_component(const triangle_rows& r, const double* b, std::size_t stride, const double* x,
                        std::size_t i, int e);

// The same with R in A and b the column j of B, times the power of two the
// method's scaling asks (blocked/sweep.h: solution_exponent).
void back_substitute(const system_storage& s, double* x, std::size_t j = 0);

}  // namespace householder
