// Every allocation of a library call fails in turn: the call must return
// HSOLVE_NO_MEMORY, leave the caller's arrays and report as they were, and
// give back everything it had obtained, its threads included.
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

}  // namespace
