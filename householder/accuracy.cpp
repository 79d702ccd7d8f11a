#include "householder/accuracy.h"

#include <algorithm>
#include <cmath>

namespace householder {

namespace {

// floor(-log10(allowance x condition x eta)), 0 from 1 on and for +inf.
int digits_left(double condition, double eta)
{
    const double error = estimate_allowance * condition * eta;
    if (!(error < 1))
        return 0;
    return static_cast<int>(std::floor(-std::log10(error)));
}

}  // namespace

double column_error(double cancellation, double v0)
{
    const double rounding = std::sqrt(2.0) * unit_roundoff * cancellation;
    if (!(cancellation > 0))
        return rounding;  // 0, or NaN from a column that is not finite
    return std::min(rounding, 2 * std::fabs(v0) + 2 / cancellation);
}

cancellation_cost cost_of_cancellation(const double* cancellations, const triangle_rows& r,
                                       const double* x, double largest)
{
    cancellation_cost cost;
    if (!cancellations)
        return cost;
    double largest_x = 0;
    for (std::size_t k = 0; k < r.n; ++k)
        largest_x = std::max(largest_x, std::fabs(x[k]));
    if (!(largest_x > 0) || !(largest > 0) || std::isinf(largest_x) || std::isinf(largest))
        return cost;
    // Each term as a product of ratios, none of which leaves the range:
    // e(k) is at most about 2, and the other two at most 1.
    for (std::size_t k = 0; k < r.n; ++k) {
        const double e = cancellations[k];
        if (!(e > 0) || x[k] == 0)
            continue;
        const double term =
            e * (std::fabs(r.diagonal(r.context, k)) / largest) * (std::fabs(x[k]) / largest_x);
        if (term > cost.backward_error) {
            cost.backward_error = term;
            cost.column = k;
        }
    }
    return cost;
}

double rounding_error(std::size_t n, solve_method method)
{
    const double m = static_cast<double>(n);
    const double growth = method == solve_method::blocked ? std::sqrt(m) : m / 2;
    return std::max(1.0, growth) * unit_roundoff;
}

expected_accuracy expect_accuracy(double condition, double residual, const cancellation_cost& cost,
                                  std::size_t order, int wanted, double rounding)
{
    expected_accuracy a;
    const bool beyond_rounding = residual > static_cast<double>(order) * unit_roundoff;
    const double eta = beyond_rounding && residual > cost.backward_error ? residual : cost.backward_error;
    const int rounded = digits_left(condition, rounding);
    a.digits = rounded;
    a.backward_error = rounding;
    if (eta > rounding && digits_left(condition, eta) < rounded) {
        a.digits = digits_left(condition, eta);
        a.basis = eta == cost.backward_error ? accuracy_basis::cancellation : accuracy_basis::residual;
        a.backward_error = eta;
        a.column = cost.column;
        // The causes say why fewer than `wanted` digits, and no more.
        a.lost_accuracy = a.digits < wanted;
        a.cancelled = a.lost_accuracy && cost.backward_error > unit_roundoff;
    }
    a.ill_conditioned = rounded < wanted;
    return a;
}

}  // namespace householder
