// libhsolve's 1.2 calls, under both methods: several columns at once and
// the factorisation kept and solved through later (each column the bits of
// solving with it alone, on the thread test's table and systems that cross
// the blocked method's panels, with right-hand sides that hold -0.0, inf,
// -inf, NaN and entries whose sums overflow; several threads through one
// handle at once; a degenerate one); column-major matrices against
// row-major; cancellation; threads = 0; and settings and summaries of
// other sizes than this header's.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "hsolve.h"
#include "library_arrays.h"
#include "system_table.h"
#include "systems.h"

using namespace library_arrays;

namespace {

// Right-hand sides that take the replay down every path of the sweep's B:
// the system's own, -0.0 with a subnormal, inf early and late, NaN, entries
// near the top of the range whose sums overflow (and are computed again,
// scaled, or leave the range), and plain ones.
std::vector<std::vector<double>> awkward_columns(const systems::matrix& ab)
{
    const std::size_t n = ab.size();
    std::vector<std::vector<double>> c(7, std::vector<double>(n, -0.0));
    c[0] = rhs_of(ab);
    c[1][n / 2] = 0x1p-1070;
    c[2] = rhs_of(ab);
    c[2][n - 1] = HUGE_VAL;
    c[3] = rhs_of(ab);
    c[3][0] = -HUGE_VAL;
    c[4] = rhs_of(ab);
    c[4][n / 3] = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i)
        c[5][i] = (i % 3 == 1 ? -1 : 1) * 0x1.fp1023 / static_cast<double>(1 + i % 4);
    systems::rng r(n);
    for (double& e : c[6])
        e = r.unit() - 0.5;
    return c;
}

// x of hsolve_solve_with for b alone, on the calling thread.
std::vector<double> solve_alone(const method& m, const std::vector<double>& a, std::size_t n,
                                const std::vector<double>& b, hsolve_status& status)
{
    std::vector<double> x(n, untouched);
    const hsolve_settings one = settings_of(m, 1);
    status = hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &one, nullptr);
    return x;
}

class Factorization : public ::testing::TestWithParam<method> {};

// Every column, solved with the others at once on two threads, or through
// the handle (all at once on 1 and 2 threads, alone, and into b itself),
// has the bits of solving with that column alone.  The leading dimension
// of B and X is beyond their columns.
TEST_P(Factorization, LaterSolvesHaveTheBitsOfSolve)
{
    const method& m = GetParam();
    for (const systems::named_system& sys : systems::table_across_panels()) {
        const std::size_t n = sys.ab.size();
        const std::vector<double> a = matrix_of(sys.ab, n);
        const std::vector<std::vector<double>> columns = awkward_columns(sys.ab);
        const std::size_t k = columns.size(), ld = k + 1;
        std::vector<double> b(n * ld, untouched);
        for (std::size_t j = 0; j < k; ++j)
            put_column(b, ld, j, columns[j]);

        hsolve_factorization* f = nullptr;
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        const hsolve_settings two = settings_of(m, 2);
        const hsolve_status factored = hsolve_factor(n, a.data(), n, &two, &f, &summary);
        ASSERT_NE(f, nullptr) << sys.name;
        std::vector<double> together(n * ld, untouched);
        const hsolve_status together_status =
            hsolve_solve_with(n, k, a.data(), n, b.data(), ld, together.data(), ld, &two, nullptr);
        hsolve_status alone_status;
        solve_alone(m, a, n, columns[0], alone_status);
        if (alone_status == HSOLVE_DEGENERATE) {
            EXPECT_EQ(factored, HSOLVE_DEGENERATE) << sys.name;
            EXPECT_EQ(together_status, HSOLVE_DEGENERATE) << sys.name;
            EXPECT_LT(summary.report.first_zero, n) << sys.name;
            std::vector<double> x(n * ld, untouched);
            EXPECT_EQ(hsolve_factor_solve(f, k, b.data(), ld, x.data(), ld, nullptr), HSOLVE_DEGENERATE);
            EXPECT_TRUE(same_bytes(x, std::vector<double>(n * ld, untouched))) << sys.name;
            EXPECT_TRUE(same_bytes(together, std::vector<double>(n * ld, untouched))) << sys.name;
            hsolve_factor_free(f);
            continue;
        }
        ASSERT_EQ(factored, HSOLVE_SOLVED) << sys.name;
        ASSERT_EQ(together_status, HSOLVE_SOLVED) << sys.name;
        EXPECT_EQ(summary.report.first_zero, n);
        EXPECT_EQ(summary.report.rhs, 0u);
        EXPECT_EQ(summary.method, m.value);
        std::vector<std::vector<double>> want(k);
        for (std::size_t j = 0; j < k; ++j) {
            hsolve_status status;
            want[j] = solve_alone(m, a, n, columns[j], status);
            ASSERT_EQ(status, HSOLVE_SOLVED) << sys.name;
            std::vector<double> one(n, untouched);
            ASSERT_EQ(hsolve_factor_solve(f, 1, columns[j].data(), 1, one.data(), 1, nullptr), HSOLVE_SOLVED);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(same_bits(want[j][i], together[i * ld + j]))
                    << sys.name << " together, column " << j << ", x(" << i << ")";
                ASSERT_TRUE(same_bits(want[j][i], one[i])) << sys.name << ", column " << j << " alone, x(" << i << ")";
            }
        }
        for (unsigned threads : {1u, 2u}) {
            const hsolve_settings settings = settings_of(m, threads);
            std::vector<double> x(n * ld, untouched);
            ASSERT_EQ(hsolve_factor_solve(f, k, b.data(), ld, x.data(), ld, &settings), HSOLVE_SOLVED) << sys.name;
            for (std::size_t j = 0; j < k; ++j)
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(same_bits(want[j][i], x[i * ld + j]))
                        << sys.name << ", column " << j << " of " << k << ", x(" << i << "), " << threads << " threads";
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(same_bits(untouched, x[i * ld + k])) << sys.name << ": x beyond column " << k;
        }
        // x may be b itself.
        std::vector<double> in_b = b;
        ASSERT_EQ(hsolve_factor_solve(f, k, in_b.data(), ld, in_b.data(), ld, nullptr), HSOLVE_SOLVED);
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_TRUE(same_bits(want[j][i], in_b[i * ld + j])) << sys.name << " into b, column " << j;
        hsolve_factor_free(f);
    }
}

// A column reflected with every term computed (column 3: H = I - ones/2,
// exact) turns a finite b into one with inf below the diagonal, and the
// next column (4) is one the explicit method's sweep takes over its
// non-zeros only after testing the block and b for finiteness: with this
// b, hsolve_solve computes every term there, which makes b(6) NaN, where
// the path over the non-zeros would have left it finite; columns 5 and 6
// are skipped.  The blocked method, which has no such path, scales the
// columns of b that leave the range, and x is finite.
TEST_P(Factorization, BThatOverflowsBeforeAStructuredColumn)
{
    const method& m = GetParam();
    struct by_method {
        std::size_t structured;  // columns the factorisation took over their non-zeros
        bool x6_nan;
    };
    const by_method expected = m.value == HSOLVE_METHOD_EXPLICIT ? by_method{1, true} : by_method{0, false};
    const std::size_t n = 7;
    const double M = std::numeric_limits<double>::max();
    const std::vector<double> a = {
        1, 0, 0, 0, 0, 0, 0,
        0, 1, 0, 0, 0, 0, 0,
        0, 0, 1, 0, 0, 0, 0,
        0, 0, 0, -1, -2, -0.5, -0.5,
        0, 0, 0, 1, 0, -0.5, -0.5,
        0, 0, 0, 1, 0, 0.5, -0.5,
        0, 0, 0, 1, -2, -0.5, 0.5,
    };
    const std::vector<double> b = {1, 1, 1, -0.9 * M, 0.9 * M, -0.9 * M, -0.9 * M};
    hsolve_status status;
    const std::vector<double> want = solve_alone(m, a, n, b, status);
    ASSERT_EQ(status, HSOLVE_SOLVED);
    EXPECT_EQ(std::isnan(want[6]), expected.x6_nan) << want[6];
    hsolve_factorization* f = nullptr;
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
    const hsolve_settings one = settings_of(m, 1);
    ASSERT_EQ(hsolve_factor(n, a.data(), n, &one, &f, &summary), HSOLVE_SOLVED);
    EXPECT_EQ(summary.report.structured, expected.structured);  // column 4, without b
    std::vector<double> x(n, untouched);
    ASSERT_EQ(hsolve_factor_solve(f, 1, b.data(), 1, x.data(), 1, nullptr), HSOLVE_SOLVED);
    hsolve_factor_free(f);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_TRUE(same_bits(want[i], x[i])) << "x(" << i << ") = " << x[i] << ", want " << want[i];
}

// Four threads solve through one handle at once, each its own columns.
TEST_P(Factorization, ThreadsShareOneHandle)
{
    const method& m = GetParam();
    const systems::matrix ab = systems::random_dominant(150, 12);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n);
    hsolve_factorization* f = nullptr;
    const hsolve_settings one = settings_of(m, 1);
    ASSERT_EQ(hsolve_factor(n, a.data(), n, &one, &f, nullptr), HSOLVE_SOLVED);
    std::vector<std::vector<double>> b(4), x(4, std::vector<double>(n));
    std::vector<hsolve_status> status(4);
    for (std::size_t t = 0; t < 4; ++t)
        b[t] = rhs_of(systems::random_dominant(n, 20 + t));
    std::vector<std::thread> solvers;
    for (std::size_t t = 0; t < 4; ++t)
        solvers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                status[t] = hsolve_factor_solve(f, 1, b[t].data(), 1, x[t].data(), 1, nullptr);
        });
    for (std::thread& s : solvers)
        s.join();
    for (std::size_t t = 0; t < 4; ++t) {
        ASSERT_EQ(status[t], HSOLVE_SOLVED);
        hsolve_status alone;
        const std::vector<double> want = solve_alone(m, a, n, b[t], alone);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_TRUE(same_bits(want[i], x[t][i])) << "thread " << t << ", x(" << i << ")";
    }
    hsolve_factor_free(f);
}

TEST_P(Factorization, RefusedAndFreed)
{
    const hsolve_settings settings = settings_of(GetParam(), 1);
    hsolve_factor_free(nullptr);
    const double a[] = {2, 0, 0, 1}, b[] = {1, 1};
    double x[] = {untouched, untouched};
    hsolve_factorization* f = reinterpret_cast<hsolve_factorization*>(&x);
    EXPECT_EQ(hsolve_factor(0, a, 2, &settings, &f, nullptr), HSOLVE_INVALID_ARGUMENT);
    EXPECT_EQ(f, nullptr);  // set to null on every status without a handle
    EXPECT_EQ(hsolve_factor(2, a, 1, &settings, &f, nullptr), HSOLVE_INVALID_ARGUMENT);
    EXPECT_EQ(hsolve_factor(2, a, 2, &settings, nullptr, nullptr), HSOLVE_INVALID_ARGUMENT);
    ASSERT_EQ(hsolve_factor(2, a, 2, &settings, &f, nullptr), HSOLVE_SOLVED);
    EXPECT_EQ(hsolve_factor_solve(nullptr, 1, b, 1, x, 1, nullptr), HSOLVE_INVALID_ARGUMENT);
    EXPECT_EQ(hsolve_factor_solve(f, 0, b, 1, x, 1, nullptr), HSOLVE_INVALID_ARGUMENT);
    EXPECT_EQ(hsolve_factor_solve(f, 2, b, 1, x, 2, nullptr), HSOLVE_INVALID_ARGUMENT);
    const hsolve_settings columns = settings_of(GetParam(), 1, HSOLVE_COLUMN_MAJOR);
    EXPECT_EQ(hsolve_factor_solve(f, 1, b, 1, x, 2, &columns), HSOLVE_INVALID_ARGUMENT);  // ldb below n
    EXPECT_TRUE(same_bits(x[0], untouched) && same_bits(x[1], untouched));
    EXPECT_EQ(hsolve_factor_summary(nullptr, nullptr), HSOLVE_INVALID_ARGUMENT);
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
    EXPECT_EQ(hsolve_factor_summary(f, &summary), HSOLVE_SOLVED);
    EXPECT_EQ(summary.report.order, 2u);
    EXPECT_EQ(summary.method, GetParam().value);
    EXPECT_EQ(summary.report.condition_estimate, 2.0);
    EXPECT_TRUE(std::isnan(summary.report.relative_residual));
    ASSERT_EQ(hsolve_factor_solve(f, 1, b, 2, x, 2, &columns), HSOLVE_SOLVED);
    EXPECT_EQ(x[0], 0.5);
    EXPECT_EQ(x[1], 1.0);
    hsolve_factor_free(f);
}

// Column-major A, B and X, with leading dimensions beyond n: the bits of
// the row-major call, copying, in place (R written back, transposed) and
// through a factorisation.
class Layout : public ::testing::TestWithParam<method> {};

TEST_P(Layout, ColumnMajorGivesTheBitsOfRowMajor)
{
    for (const systems::named_system& sys : systems::table_across_panels()) {
        const std::size_t n = sys.ab.size(), k = 3, lda = n + 2, ldb = n + 1;
        const std::vector<double> a = matrix_of(sys.ab, n);
        std::vector<double> b(n * k);
        const auto columns = awkward_columns(sys.ab);
        for (std::size_t j = 0; j < k; ++j)
            put_column(b, k, j, columns[j]);
        std::vector<double> ac(n * lda, untouched), bc(k * ldb, untouched);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                ac[i + j * lda] = a[i * n + j];
            for (std::size_t j = 0; j < k; ++j)
                bc[i + j * ldb] = b[i * k + j];
        }
        const hsolve_settings rows = settings_of(GetParam(), 2), cols = settings_of(GetParam(), 2, HSOLVE_COLUMN_MAJOR);
        std::vector<double> x(n * k, untouched), xc(k * ldb, untouched);
        hsolve_summary sr = HSOLVE_SUMMARY_INIT, sc = HSOLVE_SUMMARY_INIT;
        const hsolve_status row_status = hsolve_solve_with(n, k, a.data(), n, b.data(), k, x.data(), k, &rows, &sr);
        ASSERT_EQ(hsolve_solve_with(n, k, ac.data(), lda, bc.data(), ldb, xc.data(), ldb, &cols, &sc), row_status)
            << sys.name;
        std::vector<double> a_work = a, b_work = b, ac_work = ac, bc_work = bc;
        ASSERT_EQ(hsolve_solve_in_place_with(n, k, a_work.data(), n, b_work.data(), k, &rows, nullptr), row_status);
        ASSERT_EQ(hsolve_solve_in_place_with(n, k, ac_work.data(), lda, bc_work.data(), ldb, &cols, nullptr),
                  row_status);
        hsolve_factorization* f = nullptr;
        ASSERT_EQ(hsolve_factor(n, ac.data(), lda, &cols, &f, nullptr), row_status);
        std::vector<double> xf(k * ldb, untouched);
        EXPECT_EQ(hsolve_factor_solve(f, k, bc.data(), ldb, xf.data(), ldb, &cols), row_status);
        hsolve_factor_free(f);
        EXPECT_EQ(sr.report.first_zero, sc.report.first_zero) << sys.name;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j)
                ASSERT_TRUE(same_bits(a_work[i * n + j], ac_work[i + j * lda])) << sys.name << ", R(" << i << ", " << j << ")";
            ASSERT_TRUE(same_bits(untouched, ac_work[n + i * lda])) << sys.name << ": beyond row n";
            if (row_status != HSOLVE_SOLVED)
                continue;
            for (std::size_t j = 0; j < k; ++j) {
                ASSERT_TRUE(same_bits(x[i * k + j], xc[i + j * ldb])) << sys.name << ", x(" << i << ", " << j << ")";
                ASSERT_TRUE(same_bits(x[i * k + j], bc_work[i + j * ldb])) << sys.name << " in place";
                ASSERT_TRUE(same_bits(x[i * k + j], xf[i + j * ldb])) << sys.name << " factorised";
            }
        }
        if (row_status == HSOLVE_SOLVED) {
            EXPECT_EQ(std::memcmp(&sr.report.relative_residual, &sc.report.relative_residual, sizeof(double)), 0)
                << sys.name;
        }
    }
}

// The callback stops the reduction at a given share: HSOLVE_CANCELLED, x
// as it was, no handle; the callback is not called again after it asked.
// Asked at the last report, when nothing is left to skip, it changes
// nothing: every call returns its result.
class Cancellation : public ::testing::TestWithParam<method> {};

TEST_P(Cancellation, StopsAtTheShareAsked)
{
    const method& m = GetParam();
    struct stopper {
        double at;
        int calls_after = 0;
        bool asked = false;
        static int progress(void* context, double share)
        {
            auto& s = *static_cast<stopper*>(context);
            if (s.asked)
                ++s.calls_after;
            s.asked = share >= s.at;
            return s.asked;
        }
    };
    const systems::matrix ab = systems::random_dominant(200, 30);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    for (double at : {0.0, 0.3, 0.9, 1.0}) {
        for (unsigned threads : {1u, 2u}) {
            stopper st{at};
            hsolve_settings settings = settings_of(m, threads);
            settings.progress = stopper::progress;
            settings.context = &st;
            std::vector<double> x(n, untouched);
            hsolve_summary summary = HSOLVE_SUMMARY_INIT;
            summary.report.order = 77;
            const hsolve_status ended =
                hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &settings, &summary);
            EXPECT_EQ(st.calls_after, 0);
            if (at == 1.0) {
                EXPECT_EQ(ended, HSOLVE_SOLVED);
                std::vector<double> want(n);
                const hsolve_settings quiet = settings_of(m, 1);
                ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, want.data(), 1, &quiet, nullptr),
                          HSOLVE_SOLVED);
                EXPECT_TRUE(same_bytes(x, want));
                EXPECT_EQ(summary.report.order, n);
            } else {
                EXPECT_EQ(ended, HSOLVE_CANCELLED);
                EXPECT_TRUE(same_bytes(x, std::vector<double>(n, untouched)));
                EXPECT_EQ(summary.report.order, 77u);
            }

            st = stopper{at};
            hsolve_factorization* f = nullptr;
            if (at == 1.0) {
                EXPECT_EQ(hsolve_factor(n, a.data(), n, &settings, &f, nullptr), HSOLVE_SOLVED);
                EXPECT_NE(f, nullptr);
                hsolve_factor_free(f);
            } else {
                EXPECT_EQ(hsolve_factor(n, a.data(), n, &settings, &f, nullptr), HSOLVE_CANCELLED);
                EXPECT_EQ(f, nullptr);
            }

            const hsolve_settings plain = settings_of(m, 1);
            ASSERT_EQ(hsolve_factor(n, a.data(), n, &plain, &f, nullptr), HSOLVE_SOLVED);
            st = stopper{at};
            std::vector<double> bb(n * 4), xx(n * 4, untouched);
            for (std::size_t j = 0; j < 4; ++j)
                put_column(bb, 4, j, b);
            // The blocked method's later solve looks whether to stop once
            // for each 16 columns of B: for these 4, before it begins,
            // where only a stop at share 0 is asked.
            if (at < 1.0 && (m.value == HSOLVE_METHOD_EXPLICIT || at == 0.0)) {
                EXPECT_EQ(hsolve_factor_solve(f, 4, bb.data(), 4, xx.data(), 4, &settings), HSOLVE_CANCELLED);
                EXPECT_TRUE(same_bytes(xx, std::vector<double>(n * 4, untouched)));
            } else {
                EXPECT_EQ(hsolve_factor_solve(f, 4, bb.data(), 4, xx.data(), 4, &settings), HSOLVE_SOLVED) << at;
            }
            hsolve_factor_free(f);
        }
    }
    // A callback that never stops: solved, told 0 first and 1 last.
    struct told {
        std::vector<double> shares;
        static int progress(void* context, double share)
        {
            static_cast<told*>(context)->shares.push_back(share);
            return 0;
        }
    } t;
    hsolve_settings settings = settings_of(m, 2);
    settings.progress = told::progress;
    settings.context = &t;
    std::vector<double> x(n);
    ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &settings, nullptr), HSOLVE_SOLVED);
    ASSERT_FALSE(t.shares.empty());
    EXPECT_EQ(t.shares.front(), 0.0);
    EXPECT_EQ(t.shares.back(), 1.0);
}

unsigned cores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

// threads = 0 is one thread per core the process may run on; the default
// (the settings' initialiser, or none) one thread; the bits the same, by
// either method.
TEST(Settings, ThreadsZeroIsOnePerCore)
{
    const systems::matrix ab = systems::random_dominant(300, 31);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    for (const method& m : methods) {
        std::vector<double> x0(n), x1(n);
        hsolve_summary all = HSOLVE_SUMMARY_INIT, one = HSOLVE_SUMMARY_INIT;
        const hsolve_settings zero = settings_of(m, 0);
        hsolve_settings initial = HSOLVE_SETTINGS_INIT;
        initial.method = m.value;
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x0.data(), 1, &zero, &all), HSOLVE_SOLVED);
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x1.data(), 1, &initial, &one), HSOLVE_SOLVED);
        EXPECT_EQ(all.report.threads, cores()) << m.name;
        EXPECT_EQ(one.report.threads, 1u) << m.name;
        EXPECT_TRUE(same_bytes(x0, x1)) << m.name;
    }
    hsolve_summary none = HSOLVE_SUMMARY_INIT;
    std::vector<double> x(n);
    ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, nullptr, &none), HSOLVE_SOLVED);
    EXPECT_EQ(none.report.threads, 1u);
    EXPECT_EQ(none.method, HSOLVE_METHOD_EXPLICIT);
}

// The threads running in this process, as the kernel counts them.
unsigned threads_now()
{
    unsigned count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// However many threads are asked for, no call starts more than there are
// cores the process may run on: a solve, a factorisation, and a later
// solve of many right-hand sides (which shares them by columns).
TEST(Settings, NoMoreThreadsThanCores)
{
    const systems::matrix ab = systems::random_dominant(200, 7);
    const std::size_t n = ab.size(), k = 600;
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    struct watch {
        unsigned most = 0;
        static int progress(void* context, double)
        {
            auto& w = *static_cast<watch*>(context);
            w.most = std::max(w.most, threads_now());
            return 0;
        }
    };
    const unsigned before = threads_now();
    for (const method& m : methods) {
        watch w;
        hsolve_settings many = settings_of(m, UINT_MAX);
        many.progress = watch::progress;
        many.context = &w;
        std::vector<double> x(n);
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &many, &summary), HSOLVE_SOLVED);
        EXPECT_LE(summary.report.threads, cores()) << m.name;
        hsolve_factorization* f = nullptr;
        ASSERT_EQ(hsolve_factor(n, a.data(), n, &many, &f, &summary), HSOLVE_SOLVED);
        EXPECT_LE(summary.report.threads, cores()) << m.name;
        std::vector<double> bb(n * k), xx(n * k);
        for (std::size_t j = 0; j < k; ++j)
            put_column(bb, k, j, b);
        ASSERT_EQ(hsolve_factor_solve(f, k, bb.data(), k, xx.data(), k, &many), HSOLVE_SOLVED);
        hsolve_factor_free(f);
        if (cores() > 1) {
            EXPECT_GT(w.most, before) << m.name << ": the calls shared their work";
        }
        EXPECT_LE(w.most, before + cores() - 1) << m.name;
    }
}

// Settings of an older, shorter layout take the defaults for what they
// lack; a longer one is read where its extra bytes are zero and refused
// where a field this library does not know is set.  A summary gets the
// fields that fit in its size, and not a byte more.
TEST(Settings, OtherSizes)
{
    const double a[] = {4, 1, 2, 3}, b[] = {1, 2};
    double x[2];
    struct longer {
        hsolve_settings known;
        double later_field;
    };
    longer l{};
    l.known = settings_of(methods[0], 2);
    l.known.size = sizeof l;
    hsolve_settings* as_settings = &l.known;
    EXPECT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, x, 1, as_settings, nullptr), HSOLVE_SOLVED);
    l.later_field = 1;
    EXPECT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, x, 1, as_settings, nullptr), HSOLVE_INVALID_ARGUMENT);

    hsolve_settings shorter = settings_of(methods[1], 2, HSOLVE_COLUMN_MAJOR);
    shorter.size = offsetof(hsolve_settings, layout);  // threads alone: row-major and explicit by default
    double xr[2], xs[2];
    ASSERT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, xr, 1, nullptr, nullptr), HSOLVE_SOLVED);
    ASSERT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, xs, 1, &shorter, nullptr), HSOLVE_SOLVED);
    EXPECT_EQ(std::memcmp(xr, xs, sizeof xr), 0);

    hsolve_settings bad = settings_of(methods[0], 1);
    // From C an enumeration's field may hold any int.
    for (auto spoil : {+[](hsolve_settings& s) { s.size = 3; },
                       +[](hsolve_settings& s) { const int seven = 7; std::memcpy(&s.layout, &seven, sizeof seven); },
                       +[](hsolve_settings& s) { const int nine = 9; std::memcpy(&s.method, &nine, sizeof nine); }}) {
        bad = settings_of(methods[0], 1);
        spoil(bad);
        EXPECT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, x, 1, &bad, nullptr), HSOLVE_INVALID_ARGUMENT);
        hsolve_factorization* f = nullptr;
        EXPECT_EQ(hsolve_factor(2, a, 2, &bad, &f, nullptr), HSOLVE_INVALID_ARGUMENT);
        EXPECT_EQ(f, nullptr);
    }

    struct guarded_summary {
        hsolve_summary s;
        unsigned char guard[16];
    } g;
    std::memset(&g, 0x5a, sizeof g);
    g.s.size = offsetof(hsolve_summary, report) + offsetof(hsolve_report, rhs);  // the order alone
    ASSERT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, x, 1, nullptr, &g.s), HSOLVE_SOLVED);
    EXPECT_EQ(g.s.report.order, 2u);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&g);
    for (std::size_t i = g.s.size; i < sizeof g; ++i)
        ASSERT_EQ(bytes[i], 0x5a) << "byte " << i << " beyond the summary's size";
    g.s.size = 0;
    EXPECT_EQ(hsolve_solve_with(2, 1, a, 2, b, 1, x, 1, nullptr, &g.s), HSOLVE_INVALID_ARGUMENT);
}

INSTANTIATE_TEST_SUITE_P(Methods, Factorization, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Methods, Layout, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Methods, Cancellation, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
