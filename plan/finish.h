// The end of a solve, after its sweep, on the triangle R it left wherever R
// lies (one process's A, or the columns of many: householder/triangle.h).
//
//   finish():       R's diagonal into the record as R is (the blocked
//                   method's scaling undone once), its first exact zero,
//                   and the condition estimate of R as the sweep holds it
//                   (the estimate does not change with a power of two)
//   solve_column(): back substitution of one column of the reduced B, the
//                   scaling of the sweep undone on x, and what the
//                   cancellations may have cost it
//   accuracy():     what x's digits are worth, from the estimate, the
//                   recorded cost and a measured residual
//
// Where R's rows are spread over processes (triangle.h: spread_rows),
// every process calls finish() and solve_column() alike, with plans that
// agree on the method, the estimate and the exponents: the passes over R
// go from process to process, and each ends with x and the estimate on
// all of them.
#pragma once

#include <cstddef>

#include "householder/accuracy.h"
#include "householder/triangle.h"
#include "plan/plan.h"

namespace plan {

// The significant digits a solution file prints ("%lg"): a solution
// expected to hold fewer correct digits is warned about.
inline constexpr int warned_digits = 6;

// After the sweep: the diagonal, the degeneracy and, where the plan asked
// for it, the condition estimate.  Returns whether R has an exact zero on
// its diagonal (then no column is solved).
bool finish(solve_plan& p, const householder::triangle_rows& r);

// Column j of X from column j of the reduced B (b[i * stride]) into x, n
// doubles: back substitution with R, then x times 2^(b_exponent(j) -
// a_exponent).  Where x holds inf or NaN and the system held none, the
// record says so (out_of_range).  With the estimate, the column's
// cancellation cost, the worst so far kept in the record.
void solve_column(solve_plan& p, const householder::triangle_rows& r, const double* b,
                  std::size_t stride, std::size_t j, double* x);

// x from b (b[i * stride]) by back substitution with R, times 2^exponent:
// the one way every solve, now or later, gets a column of X.  Under the
// blocked method every NaN of x is the quiet NaN of positive sign, so that
// x is a function of the system alone (which NaN an operation passes on,
// and its sign, is left open by IEEE 754 and differs between kernel paths
// and compilers); the default method's NaNs are as its operations give
// them.
void solve_scaled(const householder::triangle_rows& r, const double* b, std::size_t stride, int exponent,
                  householder::solve_method method, double* x);

// What the digits of the solution are worth, from the record and the
// relative residual (NaN where it was not measured), for a warning about
// fewer than `wanted` digits.  Only after finish() found an estimate
// (record.condition estimated).
householder::expected_accuracy accuracy(const solve_plan& p, double residual, int wanted);
householder::expected_accuracy accuracy(const solve_record& record, double residual, int wanted);

// Whether there is something to say of the digits of x: an estimate to
// count them from, or values out of range.
bool judged(const solve_record& record);
bool estimated(const solve_plan& p);

}  // namespace plan
