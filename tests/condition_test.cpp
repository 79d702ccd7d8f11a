// The estimate of the condition number in the 2-norm: against systems
// whose condition numbers are known, never below the diagonal's bound, the
// same bits for every storage and thread count; and, given a triangle
// directly, the order in which it reads the rows and what it makes of inf,
// NaN and a condition beyond the range of doubles.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <functional>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "householder/condition.h"
#include "householder/triangle.h"
#include "memstream.h"
#include "storages.h"
#include "sweep_harness.h"
#include "systems.h"

namespace {

using systems::matrix;
using kind = householder::condition_estimate::kind;
constexpr double inf = std::numeric_limits<double>::infinity();

// The symmetric orthogonal matrix Q(i, j) = sqrt(2 / (n + 1)) sin(pi (i+1)
// (j+1) / (n + 1)), times 2^e.
matrix sine_matrix(std::size_t n, int e = 0)
{
    matrix q(n, std::vector<double>(n));
    const double c = std::sqrt(2.0 / static_cast<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            q[i][j] = std::ldexp(c * std::sin(std::numbers::pi * static_cast<double>((i + 1) * (j + 1)) /
                                              static_cast<double>(n + 1)),
                                 e);
    return q;
}

// Q diag(sigma) Q with Q the sine matrix: the singular values are sigma.
matrix with_singular_values(const std::vector<double>& sigma)
{
    const std::size_t n = sigma.size();
    const matrix q = sine_matrix(n);
    matrix a(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k)
                a[i][j] += q[i][k] * sigma[k] * q[k][j];
    return a;
}

matrix diagonal(const std::vector<double>& d)
{
    matrix a(d.size(), std::vector<double>(d.size(), 0.0));
    for (std::size_t i = 0; i < d.size(); ++i)
        a[i][i] = d[i];
    return a;
}

// Kahan's upper triangular matrix: s^i on the diagonal, -c s^i to its
// right, s = sin(theta), c = cos(theta).  The sweep leaves it as it is, and
// its smallest singular value is far below its smallest diagonal entry.
matrix kahan(std::size_t n, double theta)
{
    matrix a(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        const double power = std::pow(std::sin(theta), static_cast<double>(i));
        a[i][i] = power;
        for (std::size_t j = i + 1; j < n; ++j)
            a[i][j] = -std::cos(theta) * power;
    }
    return a;
}

// The system file of A with b = 1.
std::string system_of(matrix a)
{
    for (auto& row : a)
        row.push_back(1.0);
    return systems::system_text(a);
}

matrix hilbert(std::size_t n)
{
    matrix a = systems::hilbert(n);
    for (auto& row : a)
        row.pop_back();
    return a;
}

std::vector<double> logspace(double from, double to, std::size_t n)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::pow(10.0, from + (to - from) * static_cast<double>(i) / static_cast<double>(n - 1));
    return v;
}

// A solve through a solver's solve_system with a record, as the driver runs it.
struct recorded {
    int rc;
    solve_record record;
};

recorded solve_recorded(int (*solve)(std::FILE*, std::FILE*, solve_notes*), const std::string& text,
                        unsigned threads = 1)
{
    recorded r{};
    solve_notes notes;
    notes.threads = threads;
    notes.record = &r.record;
    through_memory(text, [&](std::FILE* in, std::FILE* out) { r.rc = solve(in, out, &notes); });
    return r;
}

using solver = int (*)(std::FILE*, std::FILE*, solve_notes*);
const solver solvers[] = {rows::solve_system, flat::solve_system};

struct known {
    const char* name;
    matrix a;
    double condition;  // in the 2-norm, +inf beyond the range of doubles
};

// The condition numbers of Hilbert's matrices are well known; those of
// Kahan's matrices were computed from their singular values (numpy's SVD).

std::vector<known> known_systems()
{
    std::vector<double> one_small(40, 1.0);
    one_small[17] = 1e-10;
    return {
        {"diagonal", diagonal({1, 1e-3, 10, 1e5, 2}), 1e8},
        {"diagonal_subnormal", diagonal({0x1p-1060, -0x1p-1062, 0x1.8p-1061}), 4},
        {"diagonal_near_overflow", diagonal({0x1p1020, -0x1.8p1023}), 12},
        {"diagonal_wide", diagonal({0x1p500, 1, 0x1p-500}), 0x1p1000},
        {"diagonal_beyond_doubles", diagonal({0x1p1000, 0x1p-1000}), inf},
        {"order_1", diagonal({-3}), 1},
        {"hilbert_4", hilbert(4), 1.5514e4},
        {"hilbert_6", hilbert(6), 1.4951e7},
        {"hilbert_8", hilbert(8), 1.5258e10},
        {"hilbert_10", hilbert(10), 1.6025e13},
        {"kahan_30", kahan(30, 1.2), 1.40084e5},
        {"kahan_40", kahan(40, 1.0), 5.61454e10},
        {"orthogonal", sine_matrix(30), 1},
        {"orthogonal_2^1000", sine_matrix(30, 1000), 1},
        {"orthogonal_2^-1000", sine_matrix(30, -1000), 1},
        {"graded_singular_values", with_singular_values(logspace(0, -8, 40)), 1e8},
        {"one_small_singular_value", with_singular_values(one_small), 1e10},
        {"one_large_singular_value", with_singular_values(logspace(6, 0, 2)), 1e6},
    };
}

// Within a factor of 10 below the condition number (the estimate is a lower
// bound up to rounding), and never below max|R(i,i)| / min|R(i,i)|.
TEST(ConditionEstimate, KnownConditionNumbers)
{
    for (const known& k : known_systems())
        for (const solver solve : solvers) {
            const recorded r = solve_recorded(solve, system_of(k.a));
            ASSERT_EQ(r.rc, 1) << k.name;
            const householder::condition_estimate& c = r.record.condition;
            ASSERT_EQ(c.what, kind::estimated) << k.name;
            if (std::isinf(k.condition)) {
                EXPECT_EQ(c.value, inf) << k.name;
                continue;
            }
            EXPECT_GE(c.value, k.condition / 10) << k.name;
            EXPECT_LE(c.value, k.condition * 1.001) << k.name;
            EXPECT_GE(c.value, r.record.largest / r.record.smallest) << k.name;
        }
}

// The estimate's bits on systems of both methods, recorded from passes
// that read R one row and one vector at a time, so that no faster pass
// (both sides' products in one loop, wider vectors) changes one: the known
// systems, where one side settles steps before the other, dense systems
// and a structured one whose rows end early.
TEST(ConditionEstimate, BitsAsRecorded)
{
    struct recorded_bits {
        std::string name;
        matrix a;
        householder::solve_method method;
        std::uint64_t bits;
    };
    using householder::solve_method;
    std::vector<recorded_bits> table;
    // In the order of known_systems().
    const std::uint64_t known_bits[] = {
        0x4197d78400000000, 0x4010000000000000, 0x4028000000000000, 0x7e70000000000000, 0x7ff0000000000000,
        0x3ff0000000000000, 0x40ce4cde8eff4bc8, 0x416c8452547e28bd, 0x420c6b60ea5ad9c3, 0x42ad258c3d54a31b,
        0x4101199c307f5cda, 0x422a250f0fa700a4, 0x3ff00000003169fe, 0x3ff00000003169fe, 0x3ff00000003169fe,
        0x4197d783fee43cb9, 0x4202a062bbcd9f04, 0x412e84800009b0bf};
    ASSERT_EQ(std::size(known_bits), known_systems().size());
    std::size_t k = 0;
    for (const known& s : known_systems())
        table.push_back({s.name, s.a, solve_method::explicit_matrix, known_bits[k++]});
    matrix dense = systems::random_dominant(200, 7);
    for (auto& row : dense)
        row.pop_back();
    dense[3][5] = 1e9;
    table.push_back({"dense_200", dense, solve_method::explicit_matrix, 0x41d4873d58cef4ef});
    table.push_back({"dense_200_blocked", dense, solve_method::blocked, 0x41d4873d58cef4f6});
    systems::rng r(12);
    matrix band = systems::structured(systems::structure::band, 300, systems::values::plain, r);
    for (auto& row : band)
        row.pop_back();
    table.push_back({"band_300_blocked", band, solve_method::blocked, 0x43c936123875d166});
    for (const recorded_bits& t : table) {
        solve_notes notes;
        solve_record record;
        notes.method = t.method;
        notes.record = &record;
        int rc = 0;
        through_memory(system_of(t.a), [&](std::FILE* in, std::FILE* out) { rc = flat::solve_system(in, out, &notes); });
        ASSERT_EQ(rc, 1) << t.name;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(record.condition.value), t.bits)
            << t.name << ": 0x" << std::hex << std::bit_cast<std::uint64_t>(record.condition.value);
    }
}

// The singular values of A, ascending, by one-sided Jacobi rotations of
// its columns in long double (Hestenes): the columns are rotated in pairs
// until every pair is orthogonal to the precision of long double, and
// their norms are then the singular values, the smallest with an error of
// about 1e-19 times the largest.
std::vector<long double> singular_values(const matrix& a)
{
    const std::size_t n = a.size();
    std::vector<std::vector<long double>> c(n, std::vector<long double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            c[j][i] = a[i][j];
    std::vector<long double> norm2(n);
    for (std::size_t j = 0; j < n; ++j)
        for (long double x : c[j])
            norm2[j] += x * x;
    for (int sweep = 0; sweep < 60; ++sweep) {
        bool rotated = false;
        for (std::size_t p = 0; p + 1 < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                long double g = 0;
                for (std::size_t i = 0; i < n; ++i)
                    g += c[p][i] * c[q][i];
                if (std::fabs(g) <= 1e-19L * std::sqrt(norm2[p] * norm2[q]))
                    continue;
                rotated = true;
                const long double zeta = (norm2[q] - norm2[p]) / (2 * g);
                const long double t = (zeta >= 0 ? 1 : -1) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
                const long double cs = 1 / std::sqrt(1 + t * t), sn = cs * t;
                for (std::size_t i = 0; i < n; ++i) {
                    const long double x = c[p][i], y = c[q][i];
                    c[p][i] = cs * x - sn * y;
                    c[q][i] = sn * x + cs * y;
                }
                norm2[p] -= t * g;
                norm2[q] += t * g;
            }
        if (!rotated)
            break;
    }
    std::vector<long double> s(n);
    for (std::size_t j = 0; j < n; ++j) {
        long double sum = 0;
        for (long double x : c[j])
            sum += x * x;
        s[j] = std::sqrt(sum);
    }
    std::sort(s.begin(), s.end());
    return s;
}

// A random orthogonal matrix in long double: the product of n reflections
// I - 2 w w^T, each w a unit vector of normally distributed entries.
std::vector<std::vector<long double>> random_orthogonal(std::size_t n, systems::rng& r)
{
    std::vector<std::vector<long double>> q(n, std::vector<long double>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        q[i][i] = 1;
    std::vector<long double> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double norm = 0;
        for (long double& x : w) {
            const double u1 = 1 - r.unit(), u2 = r.unit();  // Box-Muller
            x = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
            norm += x * x;
        }
        norm = std::sqrt(norm);
        for (long double& x : w)
            x /= norm;
        for (auto& row : q) {  // q = q (I - 2 w w^T)
            long double dot = 0;
            for (std::size_t j = 0; j < n; ++j)
                dot += row[j] * w[j];
            for (std::size_t j = 0; j < n; ++j)
                row[j] -= 2 * dot * w[j];
        }
    }
    return q;
}

// U diag(sigma) V^T with random orthogonal U and V, formed in long double
// and rounded once: its condition number is max(sigma) / min(sigma) but for
// a relative change of about that times 1e-16.
matrix random_with_singular_values(const std::vector<double>& sigma, systems::rng& r)
{
    const std::size_t n = sigma.size();
    const auto u = random_orthogonal(n, r), v = random_orthogonal(n, r);
    matrix a(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            long double sum = 0;
            for (std::size_t k = 0; k < n; ++k)
                sum += u[i][k] * sigma[k] * v[j][k];
            a[i][j] = static_cast<double>(sum);
        }
    return a;
}

// The singular values of the test matrices of LAPACK's generator by its
// modes, from 1 down to 1 / condition: one small, one large, geometric,
// arithmetic, log-uniformly random, uniformly random.
std::vector<double> singular_values_of_mode(int mode, std::size_t n, double condition, systems::rng& r)
{
    std::vector<double> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n - 1);
        switch (mode) {
        case 1: s[i] = i + 1 < n ? 1 : 1 / condition; break;
        case 2: s[i] = i == 0 ? 1 : 1 / condition; break;
        case 3: s[i] = std::pow(condition, -t); break;
        case 4: s[i] = 1 - t * (1 - 1 / condition); break;
        case 5: s[i] = std::pow(condition, -r.unit()); break;
        default: s[i] = 1 / condition + r.unit() * (1 - 1 / condition); break;
        }
    }
    s.front() = 1;
    s.back() = 1 / condition;
    return s;
}

// Where the power method fell short: Kahan's matrices of larger order
// (0.09 to 0.12 of the condition number with a few power steps), and
// random U Sigma V^T systems of every mode of LAPACK's generator (up to 26%
// short).  The estimate comes within 5% of the condition number on every
// one (doc/running.md), and is not above it but for rounding.
TEST(ConditionEstimate, WithinFivePercentOfHardConditionNumbers)
{
    struct hard {
        std::string name;
        matrix a;
        double condition;
    };
    std::vector<hard> cases;
    for (const auto& [n, theta] : {std::pair{120, 1.40}, {200, 1.46}, {300, 1.50}}) {
        const matrix a = kahan(n, theta);
        const std::vector<long double> s = singular_values(a);
        cases.push_back({"kahan_" + std::to_string(n), a, static_cast<double>(s.back() / s.front())});
    }
    systems::rng r(41);
    for (int mode = 1; mode <= 6; ++mode)
        for (const std::size_t n : {12, 40, 90, 150}) {
            const double condition = std::pow(10.0, 3 + 5 * r.unit());
            cases.push_back({"mode_" + std::to_string(mode) + "_order_" + std::to_string(n),
                             random_with_singular_values(singular_values_of_mode(mode, n, condition, r), r),
                             condition});
        }
    for (const hard& h : cases) {
        const recorded got = solve_recorded(flat::solve_system, system_of(h.a));
        ASSERT_EQ(got.record.condition.what, kind::estimated) << h.name;
        EXPECT_GE(got.record.condition.value, h.condition / 1.05) << h.name;
        EXPECT_LE(got.record.condition.value, h.condition * 1.001) << h.name;
    }
}

// Degenerate systems have no estimate, and neither has a triangle with inf
// or NaN in it.
TEST(ConditionEstimate, NoneWithoutAFiniteTriangle)
{
    const std::string systems_[] = {"2\n0 1 2\n0 3 4\n", "2\n1 nan 1\n0 1 1\n", "2\n1 inf 1\n0 1 1\n",
                                    "2\n1 0 1\n0 inf 1\n"};
    const kind expected[] = {kind::none, kind::not_finite, kind::not_finite, kind::not_finite};
    for (std::size_t i = 0; i < std::size(systems_); ++i)
        for (const solver solve : solvers)
            EXPECT_EQ(solve_recorded(solve, systems_[i]).record.condition.what, expected[i])
                << systems_[i];
}

// R has the same bits on any number of threads in either storage, and so
// has the estimate made from it.
TEST(ConditionEstimate, SameBitsForEveryStorageAndThreadCount)
{
    matrix dense = systems::random_dominant(200, 7);
    for (auto& row : dense)
        row.pop_back();
    dense[3][5] = 1e9;  // far from the identity
    const std::string text = system_of(dense);
    const double first = solve_recorded(rows::solve_system, text).record.condition.value;
    EXPECT_GT(first, 1.0);
    for (const solver solve : solvers)
        for (unsigned threads : {1u, 2u, 3u}) {
            const double value = solve_recorded(solve, text, threads).record.condition.value;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(first))
                << threads;
        }
}

// After a sweep, each row's extent ends at or after its last non-zero, so
// that the estimate can stop there without reading the rest of the row:
// the same bits as with every row read to its end, on structured systems
// with -0.0, subnormals, inf and NaN (where the sweep stops tracking its
// zeros) and after columns reflected in full.
TEST(ConditionEstimate, RowBoundsFromTheSweep)
{
    systems::rng r(31);
    for (int c = 0; c < 60; ++c) {
        const systems::structure shape = systems::all_structures[c % std::size(systems::all_structures)];
        const auto kind = static_cast<systems::values>(c / 6 % 4);
        const std::size_t n = 2 + r.below(90);
        const systems::matrix ab = systems::structured(shape, n, kind, r);
        sweep_system sys(n, false, householder::best_kernel_path());
        sys.load(ab);
        sys.sweep();
        const householder::triangle_rows bounded = householder::held_triangle(sys.s);
        ASSERT_TRUE(bounded.bound);
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = householder::row_of(sys.s.a, i, n);
            for (std::size_t col = std::max(i + 1, bounded.bound(bounded.context, i)); col < n; ++col)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(row[col]), 0u)
                    << "case " << c << ": R(" << i << ", " << col << ") beyond the row's bound";
        }
        householder::triangle_rows unbounded = bounded;
        unbounded.bound = nullptr;
        double largest = 0, smallest = inf;
        for (std::size_t i = 0; i < n; ++i) {
            largest = std::fmax(largest, std::fabs(bounded.diagonal(bounded.context, i)));
            smallest = std::fmin(smallest, std::fabs(bounded.diagonal(bounded.context, i)));
        }
        if (smallest == 0)
            continue;
        std::vector<double> work(householder::condition_work_doubles * n);
        std::vector<std::size_t> ends(householder::condition_work_indices * n);
        const auto a = householder::estimate_condition(bounded, n, largest, smallest, work.data(), ends.data());
        const auto b = householder::estimate_condition(unbounded, n, largest, smallest, work.data(), ends.data());
        EXPECT_EQ(a.what, b.what) << "case " << c;
        EXPECT_TRUE(same_result(a.value, b.value)) << "case " << c << ": " << a.value << " against " << b.value;
    }
}

// A triangle given as rows, which logs the order in which they are read.
struct logged_triangle {
    std::vector<std::vector<double>> rows;  // row i: R(i, i .. n-1)
    std::vector<std::size_t> read;

    static const double* row(void* self, std::size_t i)
    {
        auto& t = *static_cast<logged_triangle*>(self);
        t.read.push_back(i);
        return t.rows[i].data();
    }
    static double diagonal(void* self, std::size_t i)
    {
        return static_cast<logged_triangle*>(self)->rows[i][0];
    }

    householder::condition_estimate estimate()
    {
        const std::size_t n = rows.size();
        double largest = 0, smallest = inf;
        for (const auto& r : rows) {
            largest = std::fmax(largest, std::fabs(r[0]));
            smallest = std::fmin(smallest, std::fabs(r[0]));
        }
        std::vector<double> work(householder::condition_work_doubles * n);
        std::vector<std::size_t> ends(householder::condition_work_indices * n);
        read.clear();
        const householder::triangle_rows r{n, row, diagonal, this};
        return householder::estimate_condition(r, n, largest, smallest, work.data(), ends.data());
    }
};

// The full upper triangle of order n with `diagonal` and `above` elsewhere.
logged_triangle triangle(std::size_t n, double diagonal, double above)
{
    logged_triangle t;
    for (std::size_t i = 0; i < n; ++i) {
        t.rows.emplace_back(n - i, above);
        t.rows.back()[0] = diagonal;
    }
    return t;
}

// Each pass reads every row once, all ascending or all descending, so
// that the rows can be streamed from wherever they are kept.
TEST(ConditionEstimate, RowsReadInWholeMonotonePasses)
{
    const std::size_t n = 9;
    logged_triangle t = triangle(n, 2, -1);
    ASSERT_EQ(t.estimate().what, kind::estimated);
    ASSERT_EQ(t.read.size() % n, 0u);
    for (std::size_t pass = 0; pass < t.read.size() / n; ++pass) {
        const auto from = t.read.begin() + static_cast<std::ptrdiff_t>(pass * n);
        const bool up = std::is_sorted(from, from + n);
        const bool down = std::is_sorted(from, from + n, std::greater<>());
        EXPECT_TRUE(up || down) << "pass " << pass;
        EXPECT_EQ(*std::max_element(from, from + n), n - 1);
        EXPECT_EQ(std::set<std::size_t>(from, from + n).size(), n);
    }
}

// Triangles given directly: inf and NaN anywhere, and solves whose
// results leave the range of doubles, cond(R) far beyond it.
TEST(ConditionEstimate, TrianglesAtTheEdges)
{
    struct edge {
        const char* name;
        logged_triangle t;
        kind what;
        double least;  // the estimate is at least this
    };
    logged_triangle nan_above = triangle(4, 1, 0.5);
    nan_above.rows[1][2] = std::nan("");
    logged_triangle inf_above = triangle(4, 1, 0.5);
    inf_above.rows[0][3] = -inf;
    edge edges[] = {
        {"nan_above_the_diagonal", nan_above, kind::not_finite, 0},
        {"inf_above_the_diagonal", inf_above, kind::not_finite, 0},
        // R^-1 has entries 2^(k-1) x 2^600: far beyond the doubles.
        {"inverse_beyond_doubles", triangle(5, 1, -0x1p600), kind::estimated, inf},
        // A unit triangle with -1 above: ||R^-1|| grows as 2^n.
        {"growing_inverse", triangle(40, 1, -1), kind::estimated, 0x1p38},
        {"order_1", triangle(1, -0x1p-1070, 0), kind::estimated, 1},
    };
    for (edge& e : edges) {
        const householder::condition_estimate c = e.t.estimate();
        EXPECT_EQ(c.what, e.what) << e.name;
        if (e.what == kind::estimated) {
            EXPECT_GE(c.value, e.least) << e.name;
        }
    }
}

}  // namespace
