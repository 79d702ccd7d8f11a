// Least squares by the blocked method (plan/least_squares.h): every kernel
// path and thread count against the reference loops, bit for bit, on tall
// and wide shapes that cross panels (128 columns) and chunks (256 rows),
// with several right-hand sides, each column as it would be alone.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "householder/product.h"
#include "plan/least_squares.h"
#include "systems.h"

using householder::kernel_path;

namespace {

struct problem {
    std::size_t m, n, rhs;
    std::vector<double> a, b;  // row-major m x n, m x rhs
};

problem random_problem(std::size_t m, std::size_t n, std::size_t rhs, std::uint64_t seed)
{
    systems::rng r(seed);
    problem p{m, n, rhs, std::vector<double>(m * n), std::vector<double>(m * rhs)};
    for (double& v : p.a)
        v = 2 * r.unit() - 1;
    for (double& v : p.b)
        v = 2 * r.unit() - 1;
    return p;
}

struct solved {
    plan::outcome ended;
    std::vector<double> x, norms;
};

// The problem solved on `path` by `threads` threads, every panel shared;
// only column `only` of B where only < rhs.
solved solve(const problem& pr, kernel_path path, unsigned threads, std::size_t only = SIZE_MAX)
{
    const std::size_t rhs = only < pr.rhs ? 1 : pr.rhs;
    plan::least_squares l;
    plan::settle(l, pr.m, pr.n, rhs, threads, true);
    l.p.path = path;
    l.p.members = path == kernel_path::reference ? 1 : threads;
    l.shared_work = 0;
    EXPECT_EQ(plan::obtain(l), plan::obtained::all);
    for (std::size_t i = 0; i < pr.m; ++i)
        for (std::size_t j = 0; j < pr.n; ++j)
            (l.wide ? l.a[j * pr.m + i] : l.a[i * pr.n + j]) = pr.a[i * pr.n + j];
    for (std::size_t i = 0; i < pr.m; ++i)
        for (std::size_t j = 0; j < rhs; ++j)
            l.b[i * rhs + j] = pr.b[i * pr.rhs + (only < pr.rhs ? only : j)];
    solved s{plan::solve(l, {}, nullptr), {}, {}};
    if (s.ended == plan::outcome::solved) {  // else X is not written
        s.x.assign(l.x.get(), l.x.get() + pr.n * rhs);
        s.norms.assign(l.norms.get(), l.norms.get() + rhs);
    }
    return s;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct shape {
    std::size_t m, n;
};

// Tall from n + 1 rows to 50 n, square, and wide the same; panels and
// chunks crossed.
const shape shapes[] = {{300, 130}, {520, 129}, {261, 260}, {257, 1}, {1500, 30}, {700, 256},
                        {130, 300}, {129, 520}, {260, 261}, {1, 257}, {30, 1500}, {200, 200}};

TEST(LeastSquares, SameBitsAsTheReferenceOnEveryPathAndThreadCount)
{
    std::uint64_t seed = 1;
    for (const shape& sh : shapes) {
        const problem pr = random_problem(sh.m, sh.n, 3, seed++);
        const solved want = solve(pr, kernel_path::reference, 1);
        ASSERT_EQ(want.ended, plan::outcome::solved);
        for (kernel_path path : {kernel_path::portable, kernel_path::avx2, kernel_path::avx512}) {
            if (!householder::kernel_supported(path))
                continue;
            for (unsigned threads = 1; threads <= 4; ++threads) {
                const solved got = solve(pr, path, threads);
                const std::string where = std::to_string(sh.m) + " x " + std::to_string(sh.n) + ", " +
                                          householder::kernel_name(path) + ", " + std::to_string(threads) +
                                          " threads";
                ASSERT_EQ(got.ended, plan::outcome::solved) << where;
                EXPECT_TRUE(same_bits(want.x, got.x)) << where;
                EXPECT_TRUE(same_bits(want.norms, got.norms)) << where;
            }
        }
        // Each column as it is alone.
        const solved three = solve(pr, householder::best_kernel_path(), 2);
        for (std::size_t j = 0; j < pr.rhs; ++j) {
            const solved alone = solve(pr, householder::best_kernel_path(), 1, j);
            for (std::size_t i = 0; i < pr.n; ++i)
                ASSERT_EQ(std::memcmp(&alone.x[i], &three.x[i * pr.rhs + j], sizeof(double)), 0)
                    << sh.m << " x " << sh.n << ": column " << j << ", x(" << i << ")";
            ASSERT_EQ(std::memcmp(&alone.norms[0], &three.norms[j], sizeof(double)), 0);
        }
    }
}

// Near the ends of the range and beyond it: A and B near DBL_MAX (the
// whole problem scaled), graded columns down to the subnormals, and inf
// and NaN; every path and thread count still gives the reference's bits,
// and a finite problem near DBL_MAX a finite x.
TEST(LeastSquares, ExtremeValuesKeepTheReferenceBits)
{
    static constexpr double big = 0x1p1020, tiny = 0x1p-1060;
    struct extreme {
        const char* name;
        std::size_t m, n;
        double (*entry)(std::size_t i, std::size_t j, double r);
        bool finite;    // x is finite
        double b_scale; // of B's first column
    };
    const extreme cases[] = {
        {"near DBL_MAX", 300, 130, [](std::size_t, std::size_t, double r) { return big * r; }, true, big},
        {"near DBL_MAX, wide", 130, 300, [](std::size_t, std::size_t, double r) { return big * r; }, true, big},
        {"graded columns", 400, 140,
         [](std::size_t, std::size_t j, double r) { return std::ldexp(r, -static_cast<int>(j) * 7); }, true, 1.0},
        {"subnormal rows", 400, 140,
         [](std::size_t i, std::size_t, double r) { return i % 3 ? r : tiny * r; }, true, 1.0},
        {"inf and NaN", 300, 130,
         [](std::size_t i, std::size_t j, double r) { return i == 200 && j == 5 ? INFINITY : i == 7 && j == 129 ? NAN : r; },
         false, big},
    };
    for (const extreme& c : cases) {
        problem pr = random_problem(c.m, c.n, 2, 11);
        for (std::size_t i = 0; i < c.m; ++i)
            for (std::size_t j = 0; j < c.n; ++j)
                pr.a[i * c.n + j] = c.entry(i, j, pr.a[i * c.n + j]);
        for (std::size_t i = 0; i < c.m; ++i)
            pr.b[i * 2] *= c.b_scale;
        const solved want = solve(pr, kernel_path::reference, 1);
        for (kernel_path path : {kernel_path::portable, kernel_path::avx2, kernel_path::avx512}) {
            if (!householder::kernel_supported(path))
                continue;
            for (unsigned threads : {1u, 2u}) {
                const solved got = solve(pr, path, threads);
                EXPECT_EQ(got.ended, want.ended) << c.name;
                EXPECT_TRUE(same_bits(want.x, got.x)) << c.name << ", " << householder::kernel_name(path);
                EXPECT_TRUE(same_bits(want.norms, got.norms)) << c.name << ", " << householder::kernel_name(path);
            }
        }
        EXPECT_EQ(want.ended, plan::outcome::solved) << c.name;
        if (c.finite) {
            for (double v : want.x)
                ASSERT_TRUE(std::isfinite(v)) << c.name;
        }
    }
}

// What each shape's solution means: a square A's is the square solve's x,
// a tall A's residual is orthogonal to A's columns and its norm the one
// given, a wide A's solves A x = b with x in the range of A'.
TEST(LeastSquares, SolvesWhatItSays)
{
    for (const shape& sh : shapes) {
        const problem pr = random_problem(sh.m, sh.n, 1, 100 + sh.m);
        const solved s = solve(pr, householder::best_kernel_path(), 1);
        ASSERT_EQ(s.ended, plan::outcome::solved);
        std::vector<long double> r(sh.m);
        long double rr = 0;
        for (std::size_t i = 0; i < sh.m; ++i) {
            long double v = pr.b[i];
            for (std::size_t j = 0; j < sh.n; ++j)
                v -= static_cast<long double>(pr.a[i * sh.n + j]) * s.x[j];
            r[i] = v;
            rr += v * v;
        }
        const double norm_r = static_cast<double>(std::sqrt(rr));
        if (sh.m <= sh.n) {
            EXPECT_LT(norm_r, 1e-10) << sh.m << " x " << sh.n;
            EXPECT_EQ(s.norms[0], 0.0);
        } else {
            EXPECT_NEAR(s.norms[0], norm_r, 1e-12 * (1 + norm_r)) << sh.m << " x " << sh.n;
            for (std::size_t j = 0; j < sh.n; ++j) {
                long double d = 0;
                for (std::size_t i = 0; i < sh.m; ++i)
                    d += pr.a[i * sh.n + j] * r[i];
                EXPECT_LT(std::fabs(static_cast<double>(d)), 1e-10) << sh.m << " x " << sh.n << ", column " << j;
            }
        }
    }
}

// An exact zero on R's diagonal: A with a zero column (tall) or a zero row
// (wide) is degenerate there, as a square system is.
TEST(LeastSquares, ExactZeroOnTheDiagonalIsDegenerate)
{
    for (const shape& sh : {shape{300, 140}, shape{140, 300}}) {
        problem pr = random_problem(sh.m, sh.n, 1, 7);
        const std::size_t zero = 133;
        for (std::size_t i = 0; i < sh.m; ++i)
            for (std::size_t j = 0; j < sh.n; ++j)
                if ((sh.m > sh.n ? j : i) == zero)
                    pr.a[i * sh.n + j] = 0.0;
        plan::least_squares l;
        plan::settle(l, pr.m, pr.n, 1, 1, true);
        ASSERT_EQ(plan::obtain(l), plan::obtained::all);
        for (std::size_t i = 0; i < pr.m; ++i)
            for (std::size_t j = 0; j < pr.n; ++j)
                (l.wide ? l.a[j * pr.m + i] : l.a[i * pr.n + j]) = pr.a[i * pr.n + j];
        std::copy(pr.b.begin(), pr.b.end(), l.b.get());
        EXPECT_EQ(plan::solve(l, {}, nullptr), plan::outcome::degenerate);
        EXPECT_EQ(l.p.record.first_zero, zero);
    }
}

}  // namespace
