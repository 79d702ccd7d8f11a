#include "plan/finish.h"

#include <cmath>
#include <limits>

#include "householder/condition.h"
#include "householder/diagonal.h"
#include "householder/triangular.h"

namespace plan {

bool finish(solve_plan& p, const householder::triangle_rows& r)
{
    const householder::diagonal_summary d = householder::summarise_diagonal(r);
    p.held_largest = d.largest;
    p.held_smallest = d.smallest;
    solve_record& record = p.record;
    record.first_zero = d.first_zero;
    record.largest = std::scalbn(d.largest, a_exponent(p));
    record.smallest = std::scalbn(d.smallest, a_exponent(p));
    record.bound = d.largest / d.smallest;
    if (d.first_zero < r.n)
        return true;
    if (p.asked.estimate)
        record.condition = householder::estimate_condition(r, r.n, d.largest, d.smallest, p.work.get(), p.ends.get());
    return false;
}

void solve_scaled(const householder::triangle_rows& r, const double* b, std::size_t stride, int exponent,
                  householder::solve_method method, double* x)
{
    householder::back_substitute(r, b, stride, x);
    // Multiplied by 2^exponent, each component rounded once: where the
    // exact product falls below the normal range, its last division is made
    // by R(i, i) 2^-exponent instead, rows ascending, so that the x(c), c >
    // i, that row i reads are still back substitution's.
    if (exponent != 0) {
        const auto scale = [&](std::size_t i) {
            const bool below = std::isfinite(x[i]) && x[i] != 0 &&
                               std::ilogb(x[i]) + exponent < std::numeric_limits<double>::min_exponent - 1;
            x[i] = below ? householder::scaled_component(r, b, stride, x, i, exponent) : std::scalbn(x[i], exponent);
        };
        householder::rows_up(r, scale, &x, 1, true);
    }
    if (method == householder::solve_method::blocked)
        for (std::size_t i = 0; i < r.n; ++i)
            if (std::isnan(x[i]))
                x[i] = std::numeric_limits<double>::quiet_NaN();
}

void solve_column(solve_plan& p, const householder::triangle_rows& r, const double* b, std::size_t stride,
                  std::size_t j, double* x)
{
    solve_scaled(r, b, stride, b_exponent(p, j) - a_exponent(p), p.asked.method, x);
    // R's diagonal beyond the doubles from a finite system leaves x zero or
    // inf where it is not; so do other entries, which reach x as inf or
    // NaN.
    bool beyond = !std::isfinite(p.held_largest);
    for (std::size_t i = 0; !beyond && i < r.n; ++i)
        beyond = !std::isfinite(x[i]);
    if (p.record.system_finite && beyond)
        p.record.out_of_range = true;
    if (!p.asked.estimate)
        return;
    // What the cancellations may have cost, for the worst column of X.
    const householder::cancellation_cost cost =
        householder::cost_of_cancellation(p.cancellations.get(), r, x, p.held_largest);
    if (cost.backward_error > p.record.cancellation.backward_error)
        p.record.cancellation = cost;
}

bool judged(const solve_record& record)
{
    return record.out_of_range || record.condition.what == householder::condition_estimate::kind::estimated;
}

bool estimated(const solve_plan& p)
{
    return judged(p.record);
}

householder::expected_accuracy accuracy(const solve_record& record, double residual, int wanted)
{
    if (record.out_of_range) {
        householder::expected_accuracy none;
        none.digits = 0;
        none.out_of_range = true;
        return none;
    }
    return householder::expect_accuracy(record.condition.value, residual, record.cancellation, record.order,
                                        wanted, householder::rounding_error(record.order, record.method));
}

householder::expected_accuracy accuracy(const solve_plan& p, double residual, int wanted)
{
    return accuracy(p.record, residual, wanted);
}

}  // namespace plan
