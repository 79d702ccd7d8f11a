// The blocked method: the blocked sweep against its reference loops, bit
// for bit, on every kernel path, both storages and any number of threads;
// and its accuracy, where the default's sign loses it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "householder/blocked/definition.h"
#include "householder/blocked/products.h"
#include "householder/triangle.h"
#include "plan/finish.h"
#include "plan/later.h"
#include "plan/solve.h"
#include "sweep_harness.h"
#include "system_table.h"
#include "systems.h"

using namespace householder;

namespace {

// A (R above the diagonal, the reflectors below) and b after the blocked
// sweep.
std::vector<double> blocked_sweep(const systems::matrix& ab, bool by_rows, kernel_path path,
                                  unsigned threads)
{
    // Every panel is shared, however small.
    sweep_system sys(ab.size(), by_rows, path, default_structured_share, threads, 0.0,
                     solve_method::blocked);
    sys.load(ab);
    sys.sweep();
    return sys.result();
}

// Systems beyond the common table: orders that cross panels and chunks of
// rows, structures wider than a panel, panels whose reflections are all
// skipped, and a product whose sums overflow after the first panel.
std::vector<systems::named_system> blocked_table()
{
    std::vector<systems::named_system> all = systems::table();
    systems::rng r(33);
    all.push_back({"dense_300", systems::random_dominant(300, 8)});
    all.push_back({"dense_530", systems::random_dominant(530, 9)});
    for (systems::structure s : systems::all_structures)
        all.push_back({std::string(systems::structure_name(s)) + "_300",
                       systems::structured(s, 300, systems::values::signed_zero, r)});
    for (int c = 0; c < 3; ++c)
        all.push_back({"inf_nan_300_" + std::to_string(c),
                       systems::structured(systems::all_structures[c * 2 + 1], 300, systems::values::special, r)});
    all.push_back({"subnormals_260", systems::structured(systems::structure::band, 260, systems::values::extreme, r)});

    // Upper triangular with a dense last panel: the first panels reflect
    // nothing.
    systems::matrix upper = systems::random_dominant(100, 10);
    for (std::size_t i = 0; i < 100; ++i)
        for (std::size_t j = 0; j < std::min<std::size_t>(i, 70); ++j)
            upper[i][j] = (i + j) % 3 ? 0.0 : -0.0;
    all.push_back({"upper_then_dense", upper});

    // Columns 40 and 140 are huge multiples of column 0, which is nearly
    // e1: the first block and the first panel map them onto representable
    // multiples of e1, but tau W overflows on the way.
    systems::matrix huge = systems::random_dominant(160, 11);
    for (std::size_t i = 0; i < 160; ++i)
        huge[i][0] = i == 0 ? 1.0 : 0.01 * (2 * r.unit() - 1);
    const double scale = std::numeric_limits<double>::max() / 1.5;
    for (std::size_t i = 0; i < 160; ++i)
        huge[i][40] = huge[i][140] = scale * huge[i][0];
    all.push_back({"panel_product_overflows", huge});
    return all;
}

class Blocked : public ::testing::TestWithParam<kernel_path> {};

TEST_P(Blocked, SameBitsAsTheReferenceOnEveryStorageAndThreadCount)
{
    const kernel_path path = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    for (const systems::named_system& sys : blocked_table()) {
        const std::vector<double> reference = blocked_sweep(sys.ab, false, kernel_path::reference, 1);
        for (bool by_rows : {false, true})
            for (unsigned threads : {1u, 2u, 3u, 4u}) {
                if (threads > 2 && sys.ab.size() > 300)
                    continue;  // time: the large ones on one and two threads
                const std::vector<double> got = blocked_sweep(sys.ab, by_rows, path, threads);
                ASSERT_EQ(got.size(), reference.size());
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(same_result(reference[i], got[i]))
                        << sys.name << (by_rows ? ", rows" : ", contiguous") << ", " << threads
                        << " threads: entry " << i << " is " << got[i] << ", the reference's "
                        << reference[i];
            }
    }
}

// A right-hand side that comes after the sweep, alone, is given each
// panel straight from A's rows; several at once, by the packed set: the
// same bits for each column on every path, and a column whose sums leave
// the range (or that holds inf or NaN) handed from the one to the other as
// it was.  Columns: the system's b; -0.0 with a subnormal; plain ones;
// entries near the top whose sums overflow; inf.
TEST_P(Blocked, LaterColumnAloneHasTheBitsOfTheSet)
{
    const kernel_path path = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    for (const systems::named_system& sys : blocked_table()) {
        const std::size_t n = sys.ab.size(), k = 5;
        plan::solve_plan p;
        plan::request asked;
        asked.n = n;
        asked.rhs = 0;
        asked.method = solve_method::blocked;
        asked.holds_a = true;
        asked.keep = true;
        asked.estimate = false;
        plan::settle(p, asked);
        p.path = path;
        ASSERT_EQ(plan::obtain(p), plan::obtained::all);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                p.a[i * n + j] = sys.ab[i][j];
        const system_storage s = plan::storage(p, {}, {});
        if (plan::solve(p, s) != plan::outcome::solved)
            continue;
        plan::kept_factor f;
        plan::keep(p, f);
        systems::rng r(n);
        std::vector<double> b(n * k, -0.0);
        for (std::size_t i = 0; i < n; ++i) {
            b[i * k] = sys.ab[i][n];
            b[i * k + 2] = r.unit() - 0.5;
            b[i * k + 3] = (i % 3 == 1 ? -1 : 1) * 0x1.fp1023 / static_cast<double>(1 + i % 4);
            b[i * k + 4] = i == n / 2 ? HUGE_VAL : r.unit();
        }
        b[(n / 3) * k + 1] = 0x1p-1070;
        std::vector<double> together = b;
        ASSERT_EQ(plan::solve_later(f, together.data(), k, 1, {}), plan::later_outcome::solved);
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<double> alone(n);
            for (std::size_t i = 0; i < n; ++i)
                alone[i] = b[i * k + j];
            ASSERT_EQ(plan::solve_later(f, alone.data(), 1, 1, {}), plan::later_outcome::solved);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(&alone[i], &together[i * k + j], sizeof(double)), 0)
                    << sys.name << ", column " << j << ": x(" << i << ") is " << alone[i] << " alone, "
                    << together[i * k + j] << " with the others";
        }
    }
}

// Where C - U W' leaves the range though W and W' do not, the product
// straight from A's rows gives the column back as it was, whichever row
// overflows (a diagonal row, one of four taken at once, one after them).
// One reflector, u = 1 on every row, T = 2; C = 0.6 M on its first row,
// -0.9 M and 0.55 M on its last two: W = 0.25 M, W' = 0.5 M, and the row
// of -0.9 M becomes -1.4 M (with two rows, C = (-0.9 M, 0.55 M), the
// second becomes 1.25 M).
TEST_P(Blocked, ColumnStraightFromRowsPutBackWhereItOverflows)
{
    const kernel_path path = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    const double m = std::numeric_limits<double>::max();
    for (std::size_t count : {1u, 2u, 4u, 5u, 7u}) {
        std::vector<double> a(count, 1.0), c(count, 0.0), in(count), sums(3 * blocked::panel_width);
        std::vector<std::size_t> rows(count);
        for (std::size_t q = 0; q < count; ++q)
            rows[q] = q;
        c[0] = 0.6 * m;
        if (count == 1)
            c[0] = 0.9 * m;  // W' = 1.8 M: given back before anything is written
        else {
            c[count - 2] = -0.9 * m;
            c[count - 1] = 0.55 * m;
        }
        const std::vector<double> before = c;
        const double t = 2.0;
        EXPECT_FALSE(blocked::apply_to_column(path, index_set(rows.data(), count), 0, 1, &t, 1,
                                              {nullptr, a.data()}, 1, c.data(), 1, in.data(), sums.data()))
            << count << " rows";
        EXPECT_EQ(std::memcmp(c.data(), before.data(), count * sizeof(double)), 0) << count << " rows";
    }
}

// x as the blocked method gives it from the sweep of `path`: back
// substitution through the plan, which makes every NaN the positive quiet
// NaN.
std::vector<double> blocked_solution(const systems::matrix& ab, kernel_path path)
{
    sweep_system sys(ab.size(), false, path, default_structured_share, 1, 0.0, solve_method::blocked);
    sys.load(ab);
    sys.sweep();
    std::vector<double> x(ab.size());
    const int exponent = sys.blocked.b_exponents[0] - sys.blocked.a_exponent;
    plan::solve_scaled(held_triangle(sys.s), sys.s.b, 1, exponent, solve_method::blocked, x.data());
    return x;
}

// The sweep's NaNs may differ in sign from one kernel path to another (IEEE
// 754 leaves open which NaN an operation passes on); the blocked method's
// x does not: the same bits on every path, every NaN the positive one.
TEST(Blocked, SameNaNsOnEveryPath)
{
    std::vector<systems::named_system> systems_ = blocked_table();
    systems_.push_back({"nan_first", systems::from_text(2, {NAN, 1, 1, 1, 1, 1})});
    systems_.push_back({"inf_first", systems::from_text(2, {INFINITY, 1, 3, 1, -1, 1})});
    systems_.push_back({"minus_inf", systems::from_text(2, {-INFINITY, 1e-300, 1, 1e-300, 1, 2})});
    for (const systems::named_system& sys : systems_) {
        if (sys.name == "degenerate")
            continue;
        const std::vector<double> want = blocked_solution(sys.ab, kernel_path::reference);
        for (kernel_path path : {kernel_path::portable, kernel_path::avx2, kernel_path::avx512}) {
            if (!kernel_supported(path))
                continue;
            const std::vector<double> got = blocked_solution(sys.ab, path);
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(std::memcmp(&want[i], &got[i], sizeof(double)), 0)
                    << sys.name << ", " << kernel_name(path) << ": x(" << i << ") is " << got[i] << ", not "
                    << want[i];
                if (std::isnan(got[i])) {
                    ASSERT_FALSE(std::signbit(got[i])) << sys.name;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Blocked,
                         ::testing::Values(kernel_path::portable, kernel_path::avx2, kernel_path::avx512),
                         [](const auto& info) { return std::string(kernel_name(info.param)); });

// A swept through the plan, its rows looked at as they were filled
// (plan::look_at_row, as the library does while it copies) or left to the
// sweep to survey and to check for inf and NaN.
struct planned_sweep {
    std::vector<double> a, b;
    std::vector<row_extent> extent;
    bool finite;
    int a_exponent, b_exponent;
};

planned_sweep sweep_through_plan(const systems::matrix& ab, solve_method method, bool looked_at)
{
    const std::size_t n = ab.size();
    plan::request r;
    r.n = n;
    r.method = method;
    r.holds_a = true;
    r.estimate = false;
    plan::solve_plan p;
    plan::settle(p, r);
    EXPECT_EQ(plan::obtain(p), plan::obtained::all);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(ab[i].begin(), ab[i].begin() + static_cast<std::ptrdiff_t>(n), p.a.get() + i * n);
        p.b[i] = ab[i][n];
    }
    const system_storage s = plan::storage(p);
    if (looked_at) {
        plan::look_at_rows(p, s);
        plan::rows_looked_at(p, s);
    }
    plan::sweep(p, s);
    return {std::vector<double>(p.a.get(), p.a.get() + n * n), std::vector<double>(p.b.get(), p.b.get() + n),
            std::vector<row_extent>(p.extent.get(), p.extent.get() + n), p.record.system_finite,
            plan::a_exponent(p), plan::b_exponent(p, 0)};
}

// Rows looked at as they are filled leave the sweep exactly where its own
// survey and check would: the same bits of A and b, the same extents and
// scaling, and the same finiteness of the system, inf and NaN in A or in b
// alone, magnitudes near the top of the range (which set the scaling),
// and -0.0 and subnormals at the rows' ends.
TEST(Blocked, RowsLookedAtAsTheyAreFilledAsIfTheSweepHadSurveyedThem)
{
    std::vector<systems::named_system> systems_ = blocked_table();
    systems_.push_back({"nan_first", systems::from_text(2, {NAN, 1, 1, 1, 1, 1})});
    systems_.push_back({"inf_in_b_alone", systems::from_text(2, {2, 1, INFINITY, 1, 3, 1})});
    systems_.push_back({"minus_inf", systems::from_text(2, {-INFINITY, 1e-300, 1, 1e-300, 1, 2})});
    const double top = std::numeric_limits<double>::max();
    systems_.push_back({"near_the_top", systems::from_text(3, {top, -0.0, 1, 1, -top / 3, 0x1p-1074, 0, 0, -0.0, 5, 0.0, 1})});
    for (const systems::named_system& sys : systems_)
        for (solve_method method : {solve_method::blocked, solve_method::explicit_matrix}) {
            if (method == solve_method::explicit_matrix && sys.ab.size() > 100)
                continue;
            const planned_sweep want = sweep_through_plan(sys.ab, method, false);
            const planned_sweep got = sweep_through_plan(sys.ab, method, true);
            const std::string what = sys.name + (method == solve_method::blocked ? ", blocked" : ", explicit");
            EXPECT_EQ(got.finite, want.finite) << what;
            EXPECT_EQ(got.a_exponent, want.a_exponent) << what;
            EXPECT_EQ(got.b_exponent, want.b_exponent) << what;
            EXPECT_EQ(std::memcmp(got.a.data(), want.a.data(), want.a.size() * sizeof(double)), 0) << what;
            EXPECT_EQ(std::memcmp(got.b.data(), want.b.data(), want.b.size() * sizeof(double)), 0) << what;
            for (std::size_t i = 0; i < want.extent.size(); ++i) {
                ASSERT_EQ(got.extent[i].begin, want.extent[i].begin) << what << ", row " << i;
                ASSERT_EQ(got.extent[i].end, want.extent[i].end) << what << ", row " << i;
            }
        }
}

TEST(Blocked, OverflowingProductIsComputedScaled)
{
    const std::vector<double> r = blocked_sweep(blocked_table().back().ab, false, best_kernel_path(), 1);
    for (double x : r)
        ASSERT_TRUE(std::isfinite(x));
}

}  // namespace

namespace {

// A random orthogonal matrix of order n: n random reflections applied to
// the identity.
std::vector<std::vector<long double>> random_orthogonal(std::size_t n, systems::rng& r)
{
    std::vector<std::vector<long double>> q(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i)
        q[i][i] = 1;
    std::vector<long double> v(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double norm = 0;
        for (auto& x : v) {
            x = 2 * r.unit() - 1;
            norm += x * x;
        }
        for (std::size_t j = 0; j < n; ++j) {
            long double dot = 0;
            for (std::size_t i = 0; i < n; ++i)
                dot += v[i] * q[i][j];
            for (std::size_t i = 0; i < n; ++i)
                q[i][j] -= 2 * v[i] * dot / norm;
        }
    }
    return q;
}

// [A | b] with A = U diag(s) V', s from 1 down to 1/kappa geometrically (as
// LAPACK's test matrices of known condition are made), b random.
systems::matrix known_condition(std::size_t n, double kappa, std::uint64_t seed)
{
    systems::rng r(seed);
    const auto u = random_orthogonal(n, r), v = random_orthogonal(n, r);
    std::vector<long double> s(n);
    for (std::size_t k = 0; k < n; ++k)
        s[k] = std::pow(static_cast<long double>(kappa), -static_cast<long double>(k) / (n - 1));
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            long double sum = 0;
            for (std::size_t k = 0; k < n; ++k)
                sum += u[i][k] * s[k] * v[j][k];
            ab[i][j] = static_cast<double>(sum);
        }
        ab[i][n] = 2 * r.unit() - 1;
    }
    return ab;
}

// Entries spread over 10^-8 .. 1, each diagonal entry negative and far the
// largest of its column: the default's plus sign cancels in every column.
systems::matrix negative_dominant(std::size_t n, std::uint64_t seed)
{
    systems::rng r(seed);
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            const double x = std::pow(10.0, -8 * r.unit());
            ab[i][j] = r.chance(0.5) ? -x : x;
        }
    for (std::size_t j = 0; j < n; ++j)
        ab[j][j] = -std::pow(10.0, 4 + 4 * r.unit());
    return ab;
}

// ||b - A x|| / (||A|| ||x|| n eps) in the max-norm, in long double: the
// test ratio of LAPACK's solvers, below 30 for a backward stable one.
double test_ratio(const systems::matrix& ab, const std::vector<double>& x)
{
    const std::size_t n = ab.size();
    long double r = 0, a = 0, xm = 0;
    for (std::size_t i = 0; i < n; ++i) {
        long double s = ab[i][n], row = 0;
        for (std::size_t j = 0; j < n; ++j) {
            s -= static_cast<long double>(ab[i][j]) * x[j];
            row += std::fabs(static_cast<long double>(ab[i][j]));
        }
        r = std::max(r, std::fabs(s));
        a = std::max(a, row);
    }
    for (double v : x)
        xm = std::max(xm, std::fabs(static_cast<long double>(v)));
    return static_cast<double>(r / (a * xm * n * std::numeric_limits<double>::epsilon()));
}

std::vector<double> solution(const systems::matrix& ab, solve_method method)
{
    sweep_system sys(ab.size(), false, best_kernel_path(), default_structured_share, 1,
                     default_shared_work, method);
    sys.load(ab);
    sys.sweep();
    std::vector<double> x(ab.size());
    back_substitute(sys.s, x.data());
    return x;
}

// The blocked method is backward stable on every system; the default's sign
// is not, where a negative diagonal entry dominates its column.
TEST(Blocked, BackwardStable)
{
    double worst_default = 0;
    std::uint64_t seed = 50;
    for (double kappa : {1e1, 1e4, 1e8, 1e12, 1e14})
        for (std::size_t n : {40, 150}) {
            const systems::matrix ab = known_condition(n, kappa, ++seed);
            EXPECT_LT(test_ratio(ab, solution(ab, solve_method::blocked)), 30)
                << "order " << n << ", condition " << kappa;
        }
    for (std::size_t n : {2, 5, 20, 50, 140}) {
        const systems::matrix ab = negative_dominant(n, ++seed);
        EXPECT_LT(test_ratio(ab, solution(ab, solve_method::blocked)), 30) << "negative diagonal, order " << n;
        worst_default = std::max(worst_default, test_ratio(ab, solution(ab, solve_method::explicit_matrix)));
    }
    std::cout << "the default's largest ratio on the negative diagonals: " << worst_default << "\n";
    EXPECT_GT(worst_default, 30);
}

}  // namespace
