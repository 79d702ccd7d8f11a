// hsolve_lstsq and hsolve::lstsq: the C call in both layouts and with
// leading dimensions, copying A or working in it, any thread count, and the C++ views give the bits of
// the reference loops; LAPACK's least-squares ratios on problems of known
// condition; bad input refused with the caller's arrays as they were.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hsolve.h"
#include "hsolve.hpp"
#include "plan/least_squares.h"
#include "systems.h"

namespace {

struct problem {
    std::size_t m, n, k;
    std::vector<double> a, b;  // row-major, m x n and m x k
};

problem random_problem(std::size_t m, std::size_t n, std::size_t k, std::uint64_t seed)
{
    systems::rng r(seed);
    problem p{m, n, k, std::vector<double>(m * n), std::vector<double>(m * k)};
    for (double& v : p.a)
        v = 2 * r.unit() - 1;
    for (double& v : p.b)
        v = 2 * r.unit() - 1;
    return p;
}

struct answer {
    hsolve_status status;
    std::vector<double> x, norms;  // row-major n x k
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
};

// How the C call is made: hsolve_lstsq, or hsolve_lstsq_in_place (A
// reduced where it lies when its layout allows), A's leading dimension
// `pad` beyond the least.
struct call_way {
    bool in_place = false;
    std::size_t pad = 3;
};

// The C call with `layout`, the leading dimensions of B and X 3 beyond
// the least; the entries of A beyond m x n must be left alone.
answer c_call(const problem& p, hsolve_layout layout, unsigned threads, hsolve_method method = HSOLVE_METHOD_BLOCKED,
              call_way way = {})
{
    const bool rows = layout == HSOLVE_ROW_MAJOR;
    const std::size_t lda = (rows ? p.n : p.m) + way.pad, ldb = (rows ? p.k : p.m) + 3, ldx = (rows ? p.k : p.n) + 3;
    const auto at = [&](std::size_t i, std::size_t j, std::size_t ld) { return rows ? i * ld + j : i + j * ld; };
    std::vector<double> a((rows ? p.m : p.n) * lda, -7.0), b((rows ? p.m : p.k) * ldb, -7.0),
        x((rows ? p.n : p.k) * ldx, -7.0);
    for (std::size_t i = 0; i < p.m; ++i) {
        for (std::size_t j = 0; j < p.n; ++j)
            a[at(i, j, lda)] = p.a[i * p.n + j];
        for (std::size_t j = 0; j < p.k; ++j)
            b[at(i, j, ldb)] = p.b[i * p.k + j];
    }
    hsolve_settings s = HSOLVE_SETTINGS_INIT;
    s.layout = layout;
    s.threads = threads;
    s.method = method;
    answer r{};
    r.summary = HSOLVE_SUMMARY_INIT;
    r.norms.assign(p.k, -7.0);
    r.status = way.in_place ? hsolve_lstsq_in_place(p.m, p.n, p.k, a.data(), lda, b.data(), ldb, x.data(), ldx,
                                                    r.norms.data(), &s, &r.summary)
                            : hsolve_lstsq(p.m, p.n, p.k, a.data(), lda, b.data(), ldb, x.data(), ldx, r.norms.data(),
                                           &s, &r.summary);
    for (std::size_t i = 0; i < (rows ? p.m : p.n); ++i)
        for (std::size_t j = rows ? p.n : p.m; j < lda; ++j)
            EXPECT_EQ(a[i * lda + j], -7.0) << "A's padding written";
    r.x.resize(p.n * p.k);
    for (std::size_t i = 0; i < p.n; ++i)
        for (std::size_t j = 0; j < p.k; ++j)
            r.x[i * p.k + j] = x[at(i, j, ldx)];
    return r;
}

// The reference loops' X and norms (plan/least_squares.h).
answer reference(const problem& p)
{
    plan::least_squares l;
    plan::settle(l, p.m, p.n, p.k, 1, false);
    l.p.path = householder::kernel_path::reference;
    l.p.members = 1;
    EXPECT_EQ(plan::obtain(l), plan::obtained::all);
    for (std::size_t i = 0; i < p.m; ++i)
        for (std::size_t j = 0; j < p.n; ++j)
            (l.wide ? l.a[j * p.m + i] : l.a[i * p.n + j]) = p.a[i * p.n + j];
    std::copy(p.b.begin(), p.b.end(), l.b.get());
    answer r{};
    r.status = plan::solve(l, {}, nullptr) == plan::outcome::solved ? HSOLVE_SOLVED : HSOLVE_DEGENERATE;
    r.x.assign(l.x.get(), l.x.get() + p.n * p.k);
    r.norms.assign(l.norms.get(), l.norms.get() + p.k);
    return r;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(LibraryLstsq, EveryLayoutThreadCountAndLanguageGivesTheReferenceBits)
{
    const std::size_t shapes[][2] = {{300, 130}, {129, 520}, {600, 257}, {2, 1}, {1, 3}};
    std::uint64_t seed = 50;
    for (const auto& sh : shapes) {
        const problem p = random_problem(sh[0], sh[1], 2, seed++);
        const answer want = reference(p);
        ASSERT_EQ(want.status, HSOLVE_SOLVED);
        // In place: reduced where A lies (tall row-major, wide
        // column-major), through a table of its rows where lda is not the
        // row length, or copied where the layout does not allow it.
        const call_way ways[] = {{false, 3}, {true, 0}, {true, 3}};
        for (hsolve_layout layout : {HSOLVE_ROW_MAJOR, HSOLVE_COLUMN_MAJOR})
            for (unsigned threads : {1u, 2u, 3u, 4u})
                for (const call_way& way : ways) {
                    const answer got = c_call(p, layout, threads, HSOLVE_METHOD_BLOCKED, way);
                    const std::string where = std::to_string(p.m) + " x " + std::to_string(p.n) +
                                              (layout == HSOLVE_ROW_MAJOR ? ", rows, " : ", columns, ") +
                                              std::to_string(threads) + " threads" +
                                              (way.in_place ? ", in place, lda + " + std::to_string(way.pad) : "");
                    ASSERT_EQ(got.status, HSOLVE_SOLVED) << where;
                    EXPECT_TRUE(same_bits(want.x, got.x)) << where;
                    EXPECT_TRUE(same_bits(want.norms, got.norms)) << where;
                    EXPECT_EQ(got.summary.method, HSOLVE_METHOD_BLOCKED);
                    EXPECT_EQ(got.summary.report.order, std::min(p.m, p.n));
                    EXPECT_GE(got.summary.expected_digits, 10) << where;
                }
        // C++: views of either layout, and the vector of one column.
        std::vector<double> x(p.n * p.k), norms(p.k);
        hsolve::lstsq(hsolve::row_major(p.a.data(), p.m, p.n), hsolve::row_major(p.b.data(), p.m, p.k),
                      hsolve::row_major(x.data(), p.n, p.k), norms);
        EXPECT_TRUE(same_bits(want.x, x));
        EXPECT_TRUE(same_bits(want.norms, norms));
        std::vector<double> b0(p.m);
        for (std::size_t i = 0; i < p.m; ++i)
            b0[i] = p.b[i * p.k];
        std::vector<double> at(p.m * p.n);  // A column-major
        for (std::size_t i = 0; i < p.m; ++i)
            for (std::size_t j = 0; j < p.n; ++j)
                at[i + j * p.m] = p.a[i * p.n + j];
        const hsolve::lstsq_result one = hsolve::lstsq(hsolve::column_major(at.data(), p.m, p.n), b0);
        for (std::size_t i = 0; i < p.n; ++i)
            ASSERT_EQ(std::memcmp(&one.x[i], &want.x[i * p.k], sizeof(double)), 0) << "x(" << i << ")";
        EXPECT_EQ(std::memcmp(&one.residual_norm, &want.norms[0], sizeof(double)), 0);
    }
}

// A tall A's factorisation kept: later right-hand sides, one at a time or
// together, in either layout, get hsolve_lstsq's bits; a degenerate A's
// handle refuses to solve; each kind of handle is refused by the other's
// solve.
TEST(LibraryLstsq, KeptFactorisationGivesTheSameBits)
{
    const problem p = random_problem(600, 257, 3, 21);
    const answer want = c_call(p, HSOLVE_ROW_MAJOR, 2);
    ASSERT_EQ(want.status, HSOLVE_SOLVED);
    for (hsolve_layout layout : {HSOLVE_ROW_MAJOR, HSOLVE_COLUMN_MAJOR}) {
        const bool rows = layout == HSOLVE_ROW_MAJOR;
        std::vector<double> a(p.m * p.n), b(p.m * p.k);
        for (std::size_t i = 0; i < p.m; ++i) {
            for (std::size_t j = 0; j < p.n; ++j)
                a[rows ? i * p.n + j : i + j * p.m] = p.a[i * p.n + j];
            for (std::size_t j = 0; j < p.k; ++j)
                b[rows ? i * p.k + j : i + j * p.m] = p.b[i * p.k + j];
        }
        hsolve_settings s = HSOLVE_SETTINGS_INIT;
        s.method = HSOLVE_METHOD_BLOCKED;
        s.layout = layout;
        s.threads = 2;
        hsolve_factorization* f = nullptr;
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        ASSERT_EQ(hsolve_lstsq_factor(p.m, p.n, a.data(), rows ? p.n : p.m, &s, &f, &summary), HSOLVE_SOLVED);
        EXPECT_EQ(summary.report.condition_estimate, want.summary.report.condition_estimate);
        std::vector<double> x(p.n * p.k), norms(p.k);
        ASSERT_EQ(hsolve_lstsq_factor_solve(f, p.k, b.data(), rows ? p.k : p.m, x.data(), rows ? p.k : p.n,
                                            norms.data(), &s),
                  HSOLVE_SOLVED);
        for (std::size_t i = 0; i < p.n; ++i)
            for (std::size_t j = 0; j < p.k; ++j)
                ASSERT_EQ(std::memcmp(&x[rows ? i * p.k + j : i + j * p.n], &want.x[i * p.k + j], sizeof(double)), 0)
                    << (rows ? "rows" : "columns") << ": x(" << i << ", " << j << ")";
        EXPECT_TRUE(same_bits(norms, want.norms));
        // One column alone.
        std::vector<double> b1(p.m), x1(p.n);
        double norm1 = 0;
        for (std::size_t i = 0; i < p.m; ++i)
            b1[i] = p.b[i * p.k + 2];
        ASSERT_EQ(hsolve_lstsq_factor_solve(f, 1, b1.data(), rows ? 1 : p.m, x1.data(), rows ? 1 : p.n, &norm1, &s),
                  HSOLVE_SOLVED);
        for (std::size_t i = 0; i < p.n; ++i)
            ASSERT_EQ(std::memcmp(&x1[i], &want.x[i * p.k + 2], sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&norm1, &want.norms[2], sizeof(double)), 0);
        // The square solve refuses it.
        EXPECT_EQ(hsolve_factor_solve(f, 1, b1.data(), 1, x1.data(), 1, &s), HSOLVE_INVALID_ARGUMENT);
        hsolve_factor_free(f);
    }
    // C++: the vector of one column, and a degenerate A's solve thrown.
    {
        const hsolve::lstsq_factorization kept(hsolve::row_major(p.a.data(), p.m, p.n));
        std::vector<double> b0(p.m);
        for (std::size_t i = 0; i < p.m; ++i)
            b0[i] = p.b[i * p.k];
        const hsolve::lstsq_result one = kept.solve(b0);
        for (std::size_t i = 0; i < p.n; ++i)
            ASSERT_EQ(std::memcmp(&one.x[i], &want.x[i * p.k], sizeof(double)), 0) << "C++, x(" << i << ")";
        EXPECT_EQ(std::memcmp(&one.residual_norm, &want.norms[0], sizeof(double)), 0);
        EXPECT_THROW(kept.solve(std::span<const double>(b0.data(), p.m - 1)), hsolve::error);
    }
    hsolve_settings blocked = HSOLVE_SETTINGS_INIT;
    blocked.method = HSOLVE_METHOD_BLOCKED;
    hsolve_factorization* f = nullptr;
    // Wide, and the explicit method: refused, no handle.
    EXPECT_EQ(hsolve_lstsq_factor(4, 6, p.a.data(), 6, &blocked, &f, nullptr), HSOLVE_INVALID_ARGUMENT);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(hsolve_lstsq_factor(6, 4, p.a.data(), 4, nullptr, &f, nullptr), HSOLVE_NOT_SQUARE);
    EXPECT_EQ(f, nullptr);
    // Degenerate: a handle that says so and refuses to solve.
    std::vector<double> zero_column(p.a.begin(), p.a.begin() + 6 * 4);
    for (std::size_t i = 0; i < 6; ++i)
        zero_column[i * 4 + 1] = 0.0;
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
    ASSERT_EQ(hsolve_lstsq_factor(6, 4, zero_column.data(), 4, &blocked, &f, &summary), HSOLVE_DEGENERATE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(summary.report.first_zero, 1u);
    EXPECT_EQ(hsolve_factor_summary(f, &summary), HSOLVE_DEGENERATE);
    std::vector<double> x(4, -7.0);
    EXPECT_EQ(hsolve_lstsq_factor_solve(f, 1, p.b.data(), p.k, x.data(), 1, nullptr, nullptr), HSOLVE_DEGENERATE);
    EXPECT_EQ(x, std::vector<double>(4, -7.0));
    hsolve_factor_free(f);
    const hsolve::lstsq_factorization degenerate(hsolve::row_major(zero_column.data(), 6, 4));
    EXPECT_TRUE(degenerate.degenerate());
    try {
        degenerate.solve(std::span<const double>(p.b.data(), 6));
        ADD_FAILURE() << "a degenerate factorisation solved";
    } catch (const hsolve::error& e) {
        EXPECT_EQ(e.status(), HSOLVE_DEGENERATE);
        EXPECT_EQ(e.first_zero(), 1u);
    }
    // A square handle is refused here.
    ASSERT_EQ(hsolve_factor(4, p.a.data(), 4, &blocked, &f, nullptr), HSOLVE_SOLVED);
    EXPECT_EQ(hsolve_lstsq_factor_solve(f, 1, p.b.data(), p.k, x.data(), 1, nullptr, nullptr), HSOLVE_INVALID_ARGUMENT);
    hsolve_factor_free(f);
}

// A square A by the blocked method is its square solve, bit for bit; by
// the explicit method, the explicit solve.
TEST(LibraryLstsq, SquareIsTheSquareSolve)
{
    const problem p = random_problem(200, 200, 2, 9);
    for (hsolve_method method : {HSOLVE_METHOD_BLOCKED, HSOLVE_METHOD_EXPLICIT}) {
        hsolve_settings s = HSOLVE_SETTINGS_INIT;
        s.method = method;
        std::vector<double> x(200 * 2);
        ASSERT_EQ(hsolve_solve_with(200, 2, p.a.data(), 200, p.b.data(), 2, x.data(), 2, &s, nullptr), HSOLVE_SOLVED);
        const answer got = c_call(p, HSOLVE_ROW_MAJOR, 1, method);
        ASSERT_EQ(got.status, HSOLVE_SOLVED);
        EXPECT_TRUE(same_bits(x, got.x)) << method;
        EXPECT_EQ(got.norms, std::vector<double>(2, 0.0));
    }
}

// Q m x n with orthonormal columns (m >= n), from random columns by
// Gram-Schmidt twice, in long double.
std::vector<long double> orthonormal(std::size_t m, std::size_t n, systems::rng& r)
{
    std::vector<long double> q(m * n);
    for (auto& v : q)
        v = 2 * r.unit() - 1;
    for (std::size_t j = 0; j < n; ++j)
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t l = 0; l < j; ++l) {
                long double d = 0;
                for (std::size_t i = 0; i < m; ++i)
                    d += q[i * n + l] * q[i * n + j];
                for (std::size_t i = 0; i < m; ++i)
                    q[i * n + j] -= d * q[i * n + l];
            }
            long double norm = 0;
            for (std::size_t i = 0; i < m; ++i)
                norm += q[i * n + j] * q[i * n + j];
            for (std::size_t i = 0; i < m; ++i)
                q[i * n + j] /= std::sqrt(norm);
        }
    return q;
}

// A = U diag(sigma) V' of m x n, sigma from 1 down to 1/cond geometrically.
std::vector<double> known_condition(std::size_t m, std::size_t n, double cond, systems::rng& r)
{
    const std::size_t p = std::min(m, n);
    const std::vector<long double> u = orthonormal(m, p, r), v = orthonormal(n, p, r);
    std::vector<long double> sigma(p);
    for (std::size_t l = 0; l < p; ++l)
        sigma[l] = std::pow(static_cast<long double>(cond), -static_cast<long double>(l) / (p > 1 ? p - 1 : 1));
    std::vector<double> a(m * n);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            long double s = 0;
            for (std::size_t l = 0; l < p; ++l)
                s += u[i * p + l] * sigma[l] * v[j * p + l];
            a[i * n + j] = static_cast<double>(s);
        }
    return a;
}

double norm2(const std::vector<long double>& v)
{
    long double s = 0;
    for (long double x : v)
        s += x * x;
    return static_cast<double>(std::sqrt(s));
}

// LAPACK's least-squares ratios, below 30, ||A|| = 1 by construction:
// for a consistent b, the residual ||b - A x|| / (||A|| ||x|| max(m, n)
// eps) and, for a tall A, the residual's orthogonality to A's columns
// ||A' r|| / (||A|| ||b|| max(m, n) eps), as its least-squares tests take
// them; for a b that is not consistent, the orthogonality over what a
// backward stable x leaves, ||A' r|| / (||A|| (||r|| + ||A|| ||x||)
// max(m, n) eps) (over ||A|| ||r|| alone it grows as the condition: x
// grows as the condition where b leaves A's range).
TEST(LibraryLstsq, LapackRatiosOnProblemsOfKnownCondition)
{
    const double eps = std::numeric_limits<double>::epsilon();
    systems::rng r(77);
    const std::size_t shapes[][2] = {{200, 60}, {60, 200}, {300, 150}};
    for (const auto& sh : shapes)
        for (double cond : {1e1, 1e4, 1e8, 1e12}) {
            const std::size_t m = sh[0], n = sh[1];
            problem p{m, n, 2, known_condition(m, n, cond, r), std::vector<double>(m * 2)};
            std::vector<double> x0(n);
            for (double& v : x0)
                v = 2 * r.unit() - 1;
            for (std::size_t i = 0; i < m; ++i) {
                long double s = 0;
                for (std::size_t j = 0; j < n; ++j)
                    s += static_cast<long double>(p.a[i * n + j]) * x0[j];
                p.b[i * 2] = static_cast<double>(s);  // consistent
                p.b[i * 2 + 1] = 2 * r.unit() - 1;    // not, for a tall A
            }
            const answer got = c_call(p, HSOLVE_ROW_MAJOR, 2);
            ASSERT_EQ(got.status, HSOLVE_SOLVED);
            const double scale = static_cast<double>(std::max(m, n)) * eps;
            for (std::size_t c = 0; c < 2; ++c) {
                std::vector<long double> res(m), x(n), atr(n), b(m);
                for (std::size_t j = 0; j < n; ++j)
                    x[j] = got.x[j * 2 + c];
                for (std::size_t i = 0; i < m; ++i) {
                    b[i] = p.b[i * 2 + c];
                    long double s = b[i];
                    for (std::size_t j = 0; j < n; ++j)
                        s -= static_cast<long double>(p.a[i * n + j]) * x[j];
                    res[i] = s;
                }
                for (std::size_t j = 0; j < n; ++j)
                    for (std::size_t i = 0; i < m; ++i)
                        atr[j] += static_cast<long double>(p.a[i * n + j]) * res[i];
                const std::string where = std::to_string(m) + " x " + std::to_string(n) + ", condition " +
                                          std::to_string(cond) + ", column " + std::to_string(c);
                if (c == 0) {
                    EXPECT_LT(norm2(res) / (norm2(x) * scale), 30) << where;
                    if (m > n) {
                        EXPECT_LT(norm2(atr) / (norm2(b) * scale), 30) << where;
                    }
                } else if (m > n) {
                    EXPECT_LT(norm2(atr) / ((norm2(res) + norm2(x)) * scale), 30) << where;
                } else {
                    EXPECT_LT(norm2(res) / (norm2(x) * scale), 30) << where;
                }
            }
            if (cond >= 1e8) {
                EXPECT_LE(got.summary.expected_digits, 16 - static_cast<int>(std::log10(cond)));
            }
            if (cond >= 1e12) {
                EXPECT_NE(got.summary.accuracy_causes & HSOLVE_ILL_CONDITIONED, 0u);
            }
        }
}

// Bad input: a clear status, x and the norms as they were.
TEST(LibraryLstsq, BadInputLeavesTheArraysAsTheyWere)
{
    const problem p = random_problem(6, 4, 1, 3);
    std::vector<double> a = p.a, b = p.b, x(4, -7.0), norms(1, -7.0);
    hsolve_settings blocked = HSOLVE_SETTINGS_INIT;
    blocked.method = HSOLVE_METHOD_BLOCKED;
    hsolve_settings explicit_ = HSOLVE_SETTINGS_INIT;
    std::vector<double> zero_column = a;
    for (std::size_t i = 0; i < 6; ++i)
        zero_column[i * 4 + 2] = 0.0;
    struct bad {
        const char* what;
        std::size_t m, n, k;
        const double* a;
        std::size_t lda;
        const double* b;
        std::size_t ldb;
        double* x;
        std::size_t ldx;
        const hsolve_settings* s;
        hsolve_status status;
    };
    const bad cases[] = {
        {"m 0", 0, 4, 1, a.data(), 4, b.data(), 1, x.data(), 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"n 0", 6, 0, 1, a.data(), 4, b.data(), 1, x.data(), 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"k 0", 6, 4, 0, a.data(), 4, b.data(), 1, x.data(), 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"lda", 6, 4, 1, a.data(), 3, b.data(), 1, x.data(), 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"ldb", 6, 4, 2, a.data(), 4, b.data(), 1, x.data(), 2, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"null a", 6, 4, 1, nullptr, 4, b.data(), 1, x.data(), 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"null x", 6, 4, 1, a.data(), 4, b.data(), 1, nullptr, 1, &blocked, HSOLVE_INVALID_ARGUMENT},
        {"explicit, not square", 6, 4, 1, a.data(), 4, b.data(), 1, x.data(), 1, &explicit_, HSOLVE_NOT_SQUARE},
        {"default settings", 6, 4, 1, a.data(), 4, b.data(), 1, x.data(), 1, nullptr, HSOLVE_NOT_SQUARE},
        {"zero column", 6, 4, 1, zero_column.data(), 4, b.data(), 1, x.data(), 1, &blocked, HSOLVE_DEGENERATE},
    };
    for (const bad& c : cases) {
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        EXPECT_EQ(hsolve_lstsq(c.m, c.n, c.k, c.a, c.lda, c.b, c.ldb, c.x, c.ldx, norms.data(), c.s, &summary),
                  c.status)
            << c.what;
        EXPECT_EQ(x, std::vector<double>(4, -7.0)) << c.what;
        EXPECT_EQ(norms[0], -7.0) << c.what;
        EXPECT_EQ(a, p.a) << c.what;
        EXPECT_EQ(b, p.b) << c.what;
        if (c.status == HSOLVE_DEGENERATE) {
            EXPECT_EQ(summary.report.first_zero, 2u);
        }
        // In place, what is refused leaves A as it was too.
        if (c.status != HSOLVE_DEGENERATE && c.a) {
            std::vector<double> work(c.a, c.a + a.size());
            EXPECT_EQ(hsolve_lstsq_in_place(c.m, c.n, c.k, work.data(), c.lda, c.b, c.ldb, c.x, c.ldx, norms.data(),
                                            c.s, nullptr),
                      c.status)
                << c.what << ", in place";
            EXPECT_EQ(work, std::vector<double>(c.a, c.a + a.size())) << c.what << ", in place";
            EXPECT_EQ(x, std::vector<double>(4, -7.0)) << c.what << ", in place";
        }
    }
    // C++: mismatched shapes, and the statuses thrown.
    const auto A = hsolve::row_major(p.a.data(), 6, 4);
    EXPECT_THROW(hsolve::lstsq(A, std::span<const double>(p.b.data(), 5)), hsolve::error);
    try {
        hsolve::lstsq(hsolve::row_major(zero_column.data(), 6, 4), p.b);
        ADD_FAILURE() << "a zero column solved";
    } catch (const hsolve::error& e) {
        EXPECT_EQ(e.status(), HSOLVE_DEGENERATE);
        EXPECT_EQ(e.first_zero(), 2u);
    }
    try {
        hsolve::lstsq(A, p.b, hsolve::settings{});
        ADD_FAILURE() << "the explicit method solved 6 x 4";
    } catch (const hsolve::error& e) {
        EXPECT_EQ(e.status(), HSOLVE_NOT_SQUARE);
    }
}

}  // namespace
