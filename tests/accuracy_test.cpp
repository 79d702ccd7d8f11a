// What x's digits are worth: the rule shared by the programs, the library
// and the module (householder/accuracy.h), the cost of a column's
// cancellation, and the words a person is given (driver/accuracy.h).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/accuracy.h"
#include "householder/accuracy.h"
#include "plan/words.h"

namespace {

using householder::accuracy_basis;
using householder::cancellation_cost;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double u = 0x1p-53;

struct rule_case {
    const char* name;
    double condition, residual;
    cancellation_cost cost;
    std::size_t order;
    int digits;
    accuracy_basis basis;
    bool ill_conditioned, lost_accuracy, cancelled;
};

// digits = floor(-log10(2 x condition x eta)), eta the larger of the
// recorded cost and a residual beyond order x 2^-53, at least 2^-53.
TEST(Accuracy, Rule)
{
    const rule_case cases[] = {
        {"perfect", 1, nan, {}, 10, 15, accuracy_basis::rounding, false, false, false},
        {"hilbert_8", 1.5e10, 1.4e-16, {}, 8, 5, accuracy_basis::rounding, true, false, false},
        {"beyond_doubles", inf, nan, {}, 2, 0, accuracy_basis::rounding, true, false, false},
        {"residual_within_rounding", 1e3, 10 * u, {}, 10, 12, accuracy_basis::rounding, false, false, false},
        {"residual_beyond_rounding", 1e3, 1e-10, {}, 10, 6, accuracy_basis::residual, false, false, false},
        {"residual_costs_below_six", 1e3, 1e-9, {}, 10, 5, accuracy_basis::residual, false, true, false},
        {"cancellation_costs_above_six", 1e3, nan, {1e-12, 4}, 10, 8, accuracy_basis::cancellation, false, false,
         false},
        {"recorded_cancellation", 1e3, nan, {1e-8, 4}, 10, 4, accuracy_basis::cancellation, false, true, true},
        {"recorded_over_residual", 1e3, 1e-12, {1e-8, 4}, 10, 4, accuracy_basis::cancellation, false, true, true},
        {"residual_over_recorded", 1e3, 1e-6, {1e-8, 4}, 10, 2, accuracy_basis::residual, false, true, true},
        {"recorded_below_rounding", 1e3, nan, {0.9 * u, 4}, 10, 12, accuracy_basis::rounding, false, false, false},
        {"both_causes", 1e11, nan, {1e-9, 2}, 10, 0, accuracy_basis::cancellation, true, true, true},
    };
    for (const rule_case& c : cases) {
        const householder::expected_accuracy a =
            householder::expect_accuracy(c.condition, c.residual, c.cost, c.order, 6);
        EXPECT_EQ(a.digits, c.digits) << c.name;
        EXPECT_EQ(a.basis, c.basis) << c.name;
        EXPECT_EQ(a.ill_conditioned, c.ill_conditioned) << c.name;
        EXPECT_EQ(a.lost_accuracy, c.lost_accuracy) << c.name;
        EXPECT_EQ(a.cancelled, c.cancelled) << c.name;
        if (c.cancelled) {
            EXPECT_EQ(a.column, c.cost.column) << c.name;
        }
    }
}

// A column's error: about 2^-53 without cancellation, growing with it, but
// never beyond what an exact zero in nu + a(k,k) leaves (2 / c).
TEST(Accuracy, ColumnError)
{
    EXPECT_LE(householder::column_error(1 / std::sqrt(2.0), 0.92), u);
    EXPECT_DOUBLE_EQ(householder::column_error(1e6, 1e-6), std::sqrt(2.0) * u * 1e6);
    EXPECT_DOUBLE_EQ(householder::column_error(1e12, 0.0), 2e-12);
    EXPECT_EQ(householder::column_error(0, 0), 0);
}

// The triangle diag(2, -4, 1), as the end of a solve reads it.
const double* no_row(void*, std::size_t)
{
    return nullptr;
}
double diagonal_of(void*, std::size_t i)
{
    const double d[] = {2, -4, 1};
    return d[i];
}

// Each column's error weighed by |R(k,k)| |x(k)| against max|R(i,i)| max|x|.
TEST(Accuracy, CostOfCancellation)
{
    const householder::triangle_rows r{3, no_row, diagonal_of, nullptr};
    const double errors[] = {1e-6, 1e-8, 1e-7};
    const std::vector<double> x = {0.0, 0.5, -2.0};
    const cancellation_cost cost = householder::cost_of_cancellation(errors, r, x.data(), 4);
    EXPECT_EQ(cost.column, 2u);  // 1e-7 / 4 against 1e-8 / 4; column 0 has x(0) = 0
    EXPECT_DOUBLE_EQ(cost.backward_error, 1e-7 * (1.0 / 4) * 1);
    EXPECT_EQ(householder::cost_of_cancellation(nullptr, r, x.data(), 4).backward_error, 0);
    const std::vector<double> zero(3, 0.0);
    EXPECT_EQ(householder::cost_of_cancellation(errors, r, zero.data(), 4).backward_error, 0);
}

// The warning says which cause it is, or both.
TEST(Accuracy, WarningNamesTheCause)
{
    const auto warning = [](double condition, double residual, cancellation_cost cost) {
        return plan::accuracy_warning(householder::expect_accuracy(condition, residual, cost, 10, printed_digits),
                                      condition, printed_digits);
    };
    EXPECT_EQ(warning(1e3, nan, {}), "");
    EXPECT_EQ(warning(1.5e10, nan, {}),
              "the system is ill-conditioned (condition about 1.5e+10): only about 5 digits of the "
              "solution may be correct");
    EXPECT_EQ(warning(1e3, nan, {1e-8, 4}),
              "the reflections lost accuracy (cancellation in column 5): only about 4 digits of the "
              "solution may be correct");
    EXPECT_EQ(warning(1e3, 1e-6, {}),
              "the reflections lost accuracy (relative residual 1e-06): only about 2 digits of the "
              "solution may be correct");
    EXPECT_EQ(warning(1e11, nan, {1e-9, 0}),
              "the system is ill-conditioned (condition about 1e+11) and the reflections lost accuracy "
              "(cancellation in column 1): the solution may have no correct digits");
}

}  // namespace
