// What the solution x can be trusted to, and why it may hold fewer digits
// than a double: one rule for the programs' report and warning, the
// library and the Python module.
//
// A solve whose backward error is eta (x solves A + dA exactly, ||dA|| =
// eta ||A||) gives x with a relative error of about cond(A) x eta.  The
// reflections keep their plus sign (v(0) = nu + a(k,k), reflection.h), so
// eta is about the unit roundoff 2^-53 only while no column cancels: where
// a(k,k) is negative and carries nearly all of its column's norm, nu +
// a(k,k) cancels, the rounding error of nu lands in v(0) magnified, and the
// column that the sweep sets to -nu e1 is no longer H times the column.
// x then moves as if A's column k had been moved that much, times x(k).
// The sweep records each column's error as it makes the vector, at no
// cost; the relative residual, where it is computed, measures eta itself.
#pragma once

#include <cstddef>

#include "householder/system.h"
#include "householder/triangle.h"

namespace householder {

// The unit roundoff of doubles.
inline constexpr double unit_roundoff = 0x1p-53;

// The condition estimate is a lower bound of cond(A) and may fall short of
// it (by at most 5% on the tests' systems): the digits are counted from
// this multiple of it, so that a shortfall does not promise a digit too
// many.
inline constexpr double estimate_allowance = 2;

// The backward error, relative to nu, that a column's reflection may leave,
// from c = nu / lambda, the norm of the column over that of col + nu e1
// (reflection_vector), and v(0) = (nu + col(0)) / lambda.  With h = nu +
// col(0) off by dh, the column is off by about 2 nu |dh| / lambda, where dh
// is the rounding error of nu, a few times 2^-53 nu, and at most |h| plus
// the exact h, which is below lambda^2 / nu:
//
//   min(sqrt(2) x 2^-53 x c, 2 |v(0)| + 2 / c)
//
// Without cancellation (col(0) >= 0) lambda is at least sqrt(2) nu: the
// first term is 2^-53 magnified as far as the cancellation shrinks lambda
// below that, leaving out, as the count from 2^-53 does for the rest of
// the solve, the modest multiple of 2^-53 that rounding errors are (a
// column that does not cancel costs at most 2^-53).  The second holds
// whatever the rounding: where nu + a(k,k) comes out exactly 0, the column
// is off by no more than its entries below the diagonal.
double column_error(double cancellation, double v0);

// The backward error that the recorded cancellations may have cost x:
//
//   max over k of  e(k) |R(k,k)| |x(k)| / (max|R(i,i)| max|x|)
//
// with e(k) = column_error of column k (0 for a column skipped) and
// |R(k,k)| = nu(k): the residual that the moved column k leaves, relative
// to ||A|| ||x|| (max|R(i,i)| <= ||A||, max|x| <= ||x||, so it is not
// less).  0 when no column cancelled, x is 0 or nothing was recorded
// (cancellations null); column is the k of the largest term (from 0).
struct cancellation_cost {
    double backward_error = 0;
    std::size_t column = 0;
};
cancellation_cost cost_of_cancellation(const double* cancellations, const triangle_rows& r,
                                       const double* x, double largest);

// What the digits rest on.
enum class accuracy_basis {
    rounding,      // the rounding of the solve: the backward error was no larger, or lowered no digit
    residual,      // the relative residual
    cancellation,  // the recorded cancellations' cost (cost_of_cancellation)
};

struct expected_accuracy {
    // floor(-log10(allowance x condition x eta)), 0 (none) to 15.
    int digits = 0;
    accuracy_basis basis = accuracy_basis::rounding;
    double backward_error = unit_roundoff;  // eta as counted
    // Why fewer than `wanted` digits, and only then: the condition alone
    // leaves fewer (ill-conditioned), and/or the backward error leaves
    // fewer than the condition alone would (lost accuracy).
    bool ill_conditioned = false;
    bool lost_accuracy = false;
    // With lost_accuracy: whether a recorded cancellation explains it.
    bool cancelled = false;
    // With the cancellation basis, the column (from 0) whose cancellation
    // cost most.
    std::size_t column = 0;
    // x holds inf or NaN where the system holds none (no digits).
    bool out_of_range = false;
};

// The backward error that rounding alone leaves in a solve of order n by
// `method`, at least 2^-53: it grows with the order, about as sqrt(n)
// 2^-53 for the blocked method (backward stable: every column's error a
// sum of independent roundings), and as n/2 2^-53 for the default, whose
// explicit H and the products with it round every entry once more for
// each column (measured on dominant and random systems of orders 2 to 800,
// solutions known exactly: neither ever left x fewer digits than counted
// from this).
double rounding_error(std::size_t n, solve_method method);

// The rule, from the condition estimate (+inf beyond the doubles), the
// relative residual (NaN where it was not computed), the recorded
// cancellations' cost and the order: eta is the largest of `rounding` (the
// rounding of the solve, rounding_error), the recorded cost and the
// residual.  A residual up to order x 2^-53 is the rounding of any solve by
// reflections, which `rounding` stands for (as the recorded cost leaves out
// the columns that do not cancel): only beyond it is the residual counted.
// So a report, which measures the residual, never promises more digits
// than the recorded cost alone.  `wanted` is the number of digits that a
// warning is about (the six that a solution file prints).
expected_accuracy expect_accuracy(double condition, double residual, const cancellation_cost& cost,
                                  std::size_t order, int wanted, double rounding = unit_roundoff);

}  // namespace householder
