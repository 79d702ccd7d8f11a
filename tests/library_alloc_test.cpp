// Every allocation of a library call fails in turn: the call must return
// HSOLVE_NO_MEMORY, leave the caller's arrays and report as they were, and
// give back everything it had obtained, its threads included; and a call
// cancelled part way gives back everything too.
//
// This executable replaces the allocation functions (failing_allocator.h).

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "failing_allocator.h"
#include "hsolve.h"
#include "systems.h"

namespace {

struct alloc_case {
    const char* name;
    std::size_t n, rhs;
    unsigned threads;
    bool in_place;
    long least_failures;  // allocations there are to fail, at the least
};

// A, b, x and the report as the caller holds them.
struct arrays {
    std::vector<double> a, b, x;
    hsolve_report report;
};

arrays make_arrays(const alloc_case& c)
{
    const systems::matrix ab = systems::random_dominant(c.n, 9);
    arrays m;
    for (const auto& row : ab)
        m.a.insert(m.a.end(), row.begin(), row.end() - 1);
    for (std::size_t i = 0; i < c.n; ++i)
        for (std::size_t j = 0; j < c.rhs; ++j)
            m.b.push_back(ab[i][c.n] + static_cast<double>(j));
    m.x.assign(c.n * c.rhs, -1.0);
    std::memset(&m.report, 0x5a, sizeof m.report);
    return m;
}

hsolve_status call(const alloc_case& c, arrays& m)
{
    hsolve_options options{};
    options.threads = c.threads;
    if (c.in_place)
        return hsolve_solve_in_place(c.n, c.rhs, m.a.data(), c.n, m.b.data(), c.rhs, &options, &m.report);
    return hsolve_solve(c.n, c.rhs, m.a.data(), c.n, m.b.data(), c.rhs, m.x.data(), c.rhs, &options, &m.report);
}

class LibraryAllocation : public ::testing::TestWithParam<alloc_case> {};

TEST_P(LibraryAllocation, EachAllocationInTurn)
{
    const alloc_case& c = GetParam();
    arrays solved = make_arrays(c);
    ASSERT_EQ(call(c, solved), HSOLVE_SOLVED);
    long failures = 0;
    for (long k = 1;; ++k) {
        arrays m = make_arrays(c);
        const arrays before = make_arrays(c);
        failing_allocator::start(k);
        const hsolve_status status = call(c, m);
        failing_allocator::stop();
        EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << k << " failed: something was not given back";
        if (failing_allocator::calls() < k) {  // nothing failed: the call went through
            EXPECT_EQ(status, HSOLVE_SOLVED);
            EXPECT_EQ(m.x, solved.x);
            EXPECT_EQ(m.b, solved.b);
            break;
        }
        ++failures;
        EXPECT_EQ(status, HSOLVE_NO_MEMORY) << "allocation " << k << " failed";
        EXPECT_EQ(m.a, before.a) << "allocation " << k << " failed";
        EXPECT_EQ(m.b, before.b) << "allocation " << k << " failed";
        EXPECT_EQ(m.x, before.x) << "allocation " << k << " failed";
        EXPECT_EQ(std::memcmp(&m.report, &before.report, sizeof m.report), 0) << "allocation " << k;
    }
    EXPECT_GE(failures, c.least_failures);
}

// The copies of A and B (in place, the table of A's rows), a column of X,
// the condition estimate's work (a report is asked for), the vectors and
// the sweep's scratch, wider packing buffers for more columns of B than
// rows; with threads, the team's threads.
const alloc_case cases[] = {
    {"copying", 4, 1, 1, false, 12},
    {"in_place", 4, 1, 1, true, 11},
    {"in_place_two_columns", 4, 2, 1, true, 11},
    {"more_columns_than_rows", 4, 6, 1, false, 13},
    {"copying_three_threads", 128, 1, 3, false, 14},
    {"in_place_three_threads", 128, 1, 3, true, 13},
};

INSTANTIATE_TEST_SUITE_P(Calls, LibraryAllocation, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The factorisation: each allocation of hsolve_factor failing in turn
// gives HSOLVE_NO_MEMORY, no handle and nothing held; then each of a later
// solve through the handle, x as it was; on one and three threads.
TEST(FactorAllocation, EachAllocationInTurn)
{
    for (unsigned threads : {1u, 3u}) {
        const std::size_t n = 200, k = 4;  // worth three threads
        const arrays m = make_arrays({"", n, k, threads, false, 0});
        hsolve_settings settings = HSOLVE_SETTINGS_INIT;
        settings.threads = threads;
        long failures = 0;
        hsolve_factorization* f = nullptr;
        for (long at = 1;; ++at) {
            failing_allocator::start(at);
            const hsolve_status status = hsolve_factor(n, m.a.data(), n, &settings, &f, nullptr);
            failing_allocator::stop();
            if (failing_allocator::calls() < at) {
                ASSERT_EQ(status, HSOLVE_SOLVED);
                break;
            }
            ++failures;
            EXPECT_EQ(status, HSOLVE_NO_MEMORY) << "allocation " << at;
            EXPECT_EQ(f, nullptr) << "allocation " << at;
            EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << at << " failed: something was not given back";
        }
        EXPECT_GE(failures, 8);
        std::vector<double> solved(n * k);
        ASSERT_EQ(hsolve_factor_solve(f, k, m.b.data(), k, solved.data(), k, &settings), HSOLVE_SOLVED);
        failures = 0;
        for (long at = 1;; ++at) {
            std::vector<double> x(n * k, -1.0);
            failing_allocator::start(at);
            const hsolve_status status = hsolve_factor_solve(f, k, m.b.data(), k, x.data(), k, &settings);
            failing_allocator::stop();
            EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << at;
            if (failing_allocator::calls() < at) {
                EXPECT_EQ(status, HSOLVE_SOLVED);
                EXPECT_EQ(x, solved);
                break;
            }
            ++failures;
            EXPECT_EQ(status, HSOLVE_NO_MEMORY) << "allocation " << at;
            EXPECT_EQ(x, std::vector<double>(n * k, -1.0)) << "allocation " << at;
        }
        EXPECT_GE(failures, threads > 1 ? 14 : 6);
        hsolve_factor_free(f);
    }
}

// A call stopped by its progress callback gives back everything.
TEST(CancelledAllocation, NothingHeld)
{
    const std::size_t n = 200;
    arrays m = make_arrays({"", n, 1, 2, false, 0});
    hsolve_settings settings = HSOLVE_SETTINGS_INIT;
    settings.threads = 2;
    settings.progress = [](void*, double share) { return share > 0.5 ? 1 : 0; };
    hsolve_factorization* f = nullptr;
    failing_allocator::start(1L << 40);
    EXPECT_EQ(hsolve_solve_with(n, 1, m.a.data(), n, m.b.data(), 1, m.x.data(), 1, &settings, nullptr),
              HSOLVE_CANCELLED);
    EXPECT_EQ(hsolve_solve_in_place_with(n, 1, m.a.data(), n, m.b.data(), 1, &settings, nullptr), HSOLVE_CANCELLED);
    EXPECT_EQ(hsolve_factor(n, m.a.data(), n, &settings, &f, nullptr), HSOLVE_CANCELLED);
    failing_allocator::stop();
    EXPECT_EQ(f, nullptr);
    EXPECT_GT(failing_allocator::calls(), 10);
    EXPECT_EQ(failing_allocator::live(), 0);
}

}  // namespace
