// What x's digits are worth: the rule shared by the programs, the library
// and the module (householder/accuracy.h), the cost of a column's
// cancellation, the relative residual that measures the backward error
// (householder/residual.h), and the words a person is given
// (driver/accuracy.h).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/accuracy.h"
#include "householder/accuracy.h"
#include "householder/residual.h"
#include "plan/words.h"
#include "systems.h"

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


// A system for the residual: row-major A, n x n, and one column b; rows
// served through scratch, as from a column-major caller, where asked.
struct residual_system {
    std::size_t n;
    std::vector<double> a, b;
    bool through_scratch = false;

    static const double* row(void* self, std::size_t i, double* scratch)
    {
        const auto& s = *static_cast<const residual_system*>(self);
        if (!s.through_scratch)
            return s.a.data() + i * s.n;
        std::memcpy(scratch, s.a.data() + i * s.n, s.n * sizeof(double));
        return scratch;
    }
    static double b_of(void* self, std::size_t i, std::size_t) { return static_cast<residual_system*>(self)->b[i]; }
};

bool same_long_double(long double x, long double y)
{
    // The 80 bits of the value (the rest of the 16 bytes is padding).
    return std::memcmp(&x, &y, 10) == 0;
}

// The row sums and the residual of the first column in one pass, two rows
// at a time, have the bits of the two passes they replace: odd and even
// orders, sums whose order decides their rounding, inf and NaN (which must
// show, the first NaN met as the passes meet it), a zero residual, and
// rows served through scratch.
TEST(Residual, OnePassHasTheBitsOfTwo)
{
    const double big = 0x1p70, tiny = 0x1p-70;
    const std::vector<double> x5 = {1, -1e-3, 3.5, big, -tiny};
    struct residual_case {
        const char* name;
        residual_system system;
        std::vector<double> x;
    };
    residual_case cases[] = {
        {"order_1", {1, {-3}, {6}}, {-2}},
        {"order_2_exact", {2, {2, 1, 1, 3}, {3, 4}}, {1, 1}},
        {"order_3_rounding", {3, {big, 1, -big, tiny, -1, 3, 0.1, 0.2, 0.3}, {1, 2, 3}}, {0.5, 3, 0.25}},
        {"order_5", {5, std::vector<double>(25), {1, -2, 3, -4, 5}}, x5},
        {"nan_in_row_3", {5, std::vector<double>(25), {1, 1, 1, 1, 1}}, x5},
        {"nan_in_b_and_inf_in_a", {5, std::vector<double>(25), {1, nan, 1, 1, -nan}}, x5},
        {"through_scratch", {5, std::vector<double>(25), {1, -2, 3, -4, 5}, true}, x5},
    };
    for (residual_case& c : cases)
        if (c.system.n == 5)
            for (std::size_t k = 0; k < 25; ++k)
                c.system.a[k] = (k % 7 == 3 ? big : 1.0) * (static_cast<double>(k % 11) - 4.75) / (1.0 + k % 3);
    cases[4].system.a[3 * 5 + 2] = nan;
    cases[5].system.a[1 * 5 + 4] = -inf;
    std::vector<residual_case> all(std::begin(cases), std::end(cases));
    // Random systems of orders 1 to 12 whose x nearly solves them, so that
    // every sum cancels and rounds, with the worst row in either of a pair.
    systems::rng r(5);
    for (int k = 0; k < 60; ++k) {
        const std::size_t n = 1 + static_cast<std::size_t>(k % 12);
        residual_case c{"random", {n, std::vector<double>(n * n), std::vector<double>(n), k % 5 == 4},
                        std::vector<double>(n)};
        for (std::size_t i = 0; i < n; ++i)
            c.x[i] = std::ldexp(2 * r.unit() - 1, static_cast<int>(r.below(20)) - 10);
        for (std::size_t i = 0; i < n; ++i) {
            long double b = 0;
            for (std::size_t j = 0; j < n; ++j) {
                c.system.a[i * n + j] = (2 * r.unit() - 1) / 3;
                b += static_cast<long double>(c.system.a[i * n + j]) * c.x[j];
            }
            c.system.b[i] = static_cast<double>(b) * (1 + (r.unit() - 0.5) * 0x1p-40);
        }
        all.push_back(c);
    }
    for (residual_case& c : all) {
        residual_system& sys = c.system;
        const householder::row_source a{residual_system::row, residual_system::b_of, &sys};
        std::vector<double> scratch(2 * sys.n);
        const long double sum = householder::largest_row_sum(a, sys.n, scratch.data());
        const long double residual = householder::column_residual(a, 0, c.x.data(), sys.n, sum, scratch.data());
        const householder::sum_and_residual one = householder::row_sum_and_residual(a, 0, c.x.data(), sys.n, scratch.data());
        EXPECT_TRUE(same_long_double(one.largest_sum, sum)) << c.name << ": " << one.largest_sum << " against " << sum;
        EXPECT_TRUE(same_long_double(one.residual, residual))
            << c.name << ": " << one.residual << " against " << residual;
    }
}

}  // namespace
