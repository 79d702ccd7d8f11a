// Every allocation of a library call fails in turn, by either method: the
// call must return HSOLVE_NO_MEMORY, leave the caller's arrays and summary
// as they were, and give back everything it had obtained, its threads
// included; and a call cancelled part way gives back everything too.
//
// This executable replaces the allocation functions (failing_allocator.h).

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "failing_allocator.h"
#include "hsolve.h"
#include "library_arrays.h"
#include "systems.h"

using library_arrays::method;
using library_arrays::methods;
using library_arrays::settings_of;

namespace {

// The threads a call that asks for `threads` starts: no more than the
// process may run on cores.
unsigned started(unsigned threads)
{
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::min(threads, static_cast<unsigned>(std::max(cores, 1)));
}

struct alloc_case {
    const char* name;
    std::size_t n, rhs;
    unsigned threads;
    bool in_place;
    // Allocations there are to fail, at the least, explicit and blocked,
    // where every thread asked for starts; one fewer for each that does not.
    long least_failures[2];
};

// A, b, x and the summary as the caller holds them.
struct arrays {
    std::vector<double> a, b, x;
    hsolve_summary summary;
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
    std::memset(&m.summary, 0x5a, sizeof m.summary);
    m.summary.size = sizeof m.summary;
    return m;
}

hsolve_status call(const method& how, const alloc_case& c, arrays& m)
{
    const hsolve_settings settings = settings_of(how, c.threads);
    if (c.in_place)
        return hsolve_solve_in_place_with(c.n, c.rhs, m.a.data(), c.n, m.b.data(), c.rhs, &settings, &m.summary);
    return hsolve_solve_with(c.n, c.rhs, m.a.data(), c.n, m.b.data(), c.rhs, m.x.data(), c.rhs, &settings,
                             &m.summary);
}

class LibraryAllocation : public ::testing::TestWithParam<std::tuple<method, alloc_case>> {};

TEST_P(LibraryAllocation, EachAllocationInTurn)
{
    const auto& [how, c] = GetParam();
    arrays solved = make_arrays(c);
    ASSERT_EQ(call(how, c, solved), HSOLVE_SOLVED);
    long failures = 0;
    for (long k = 1;; ++k) {
        arrays m = make_arrays(c);
        const arrays before = make_arrays(c);
        failing_allocator::start(k);
        const hsolve_status status = call(how, c, m);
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
        EXPECT_EQ(std::memcmp(&m.summary, &before.summary, sizeof m.summary), 0) << "allocation " << k;
    }
    EXPECT_GE(failures, c.least_failures[how.value] - static_cast<long>(c.threads - started(c.threads)));
}

// The copies of A and B (in place, the table of A's rows), a column of X,
// the condition estimate's work (a summary is asked for), the vectors and
// the sweep's scratch, wider packing buffers for more columns of B than
// rows (the blocked method's panel buffers besides); with threads, the
// team's threads.
const alloc_case cases[] = {
    {"copying", 4, 1, 1, false, {12, 29}},
    {"in_place", 4, 1, 1, true, {11, 28}},
    {"in_place_two_columns", 4, 2, 1, true, {11, 28}},
    {"more_columns_than_rows", 4, 6, 1, false, {13, 30}},
    {"copying_three_threads", 128, 1, 3, false, {14, 32}},
    {"in_place_three_threads", 128, 1, 3, true, {13, 31}},
};

INSTANTIATE_TEST_SUITE_P(Calls, LibraryAllocation, ::testing::Combine(::testing::ValuesIn(methods), ::testing::ValuesIn(cases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The factorisation: each allocation of hsolve_factor failing in turn
// gives HSOLVE_NO_MEMORY, no handle and nothing held; then each of a later
// solve through the handle, x as it was; on one and three threads (as
// many as there are cores).  Four columns of order 200 are worth three
// threads to the explicit method's later solve, not to the blocked
// method's (4 n^2 multiply-adds each): a copy of B, the members' scratch,
// and each member's x, packing buffer and index sets.
class FactorAllocation : public ::testing::TestWithParam<method> {};

TEST_P(FactorAllocation, EachAllocationInTurn)
{
    for (unsigned threads : {1u, 3u}) {
        const std::size_t n = 200, k = 4;
        const arrays m = make_arrays({"", n, k, threads, false, {0, 0}});
        const hsolve_settings settings = settings_of(GetParam(), threads);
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
        const bool team = threads > 1 && GetParam().value == HSOLVE_METHOD_EXPLICIT;
        EXPECT_GE(failures, team ? 2 + 4 * static_cast<long>(started(threads)) : 6);
        hsolve_factor_free(f);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, FactorAllocation, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

// Least squares: each allocation of hsolve_lstsq and hsolve_lstsq_in_place
// failing in turn, tall and wide, on one and three threads, and of hsolve_lstsq_factor and a later
// solve through its handle: HSOLVE_NO_MEMORY, x and the norms as they
// were, no handle, nothing held; then the bits of a call that had all.
TEST(LstsqAllocation, EachAllocationInTurn)
{
    const hsolve_settings one = settings_of(methods[1], 1), three = settings_of(methods[1], 3);
    for (const hsolve_settings* settings : {&one, &three})
        for (const auto& shape : {std::pair<std::size_t, std::size_t>{300, 130}, {130, 300}}) {
            const std::size_t m = shape.first, n = shape.second, k = 2;
            systems::rng r(m);
            std::vector<double> a(m * n), b(m * k);
            for (double& v : a)
                v = 2 * r.unit() - 1;
            for (double& v : b)
                v = 2 * r.unit() - 1;
            std::vector<double> want(n * k), want_norms(k);
            ASSERT_EQ(hsolve_lstsq(m, n, k, a.data(), n, b.data(), k, want.data(), k, want_norms.data(), settings,
                                   nullptr),
                      HSOLVE_SOLVED);
            // In place, A's rows one apart beyond their length (a table
            // of its rows for a tall A); refused, A as it was.
            std::vector<double> padded(m * (n + 1), -1.0);
            for (std::size_t i = 0; i < m; ++i)
                std::copy_n(a.data() + i * n, n, padded.data() + i * (n + 1));
            for (const bool in_place : {false, true}) {
                long failures = 0;
                for (long at = 1;; ++at) {
                    std::vector<double> x(n * k, -1.0), norms(k, -1.0), work = padded;
                    failing_allocator::start(at);
                    const hsolve_status status =
                        in_place ? hsolve_lstsq_in_place(m, n, k, work.data(), n + 1, b.data(), k, x.data(), k,
                                                         norms.data(), settings, nullptr)
                                 : hsolve_lstsq(m, n, k, a.data(), n, b.data(), k, x.data(), k, norms.data(), settings,
                                                nullptr);
                    failing_allocator::stop();
                    EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << at;
                    if (failing_allocator::calls() < at) {
                        EXPECT_EQ(status, HSOLVE_SOLVED);
                        EXPECT_EQ(x, want);
                        EXPECT_EQ(norms, want_norms);
                        break;
                    }
                    ++failures;
                    EXPECT_EQ(status, HSOLVE_NO_MEMORY)
                        << m << " x " << n << (in_place ? ", in place" : "") << ", allocation " << at;
                    EXPECT_EQ(x, std::vector<double>(n * k, -1.0)) << "allocation " << at;
                    EXPECT_EQ(norms, std::vector<double>(k, -1.0)) << "allocation " << at;
                    EXPECT_EQ(work, padded) << "allocation " << at;
                }
                EXPECT_GE(failures, 8);
            }
            if (m < n)
                continue;
            hsolve_factorization* f = nullptr;
            for (long at = 1;; ++at) {
                failing_allocator::start(at);
                const hsolve_status status = hsolve_lstsq_factor(m, n, a.data(), n, settings, &f, nullptr);
                failing_allocator::stop();
                if (failing_allocator::calls() < at) {
                    ASSERT_EQ(status, HSOLVE_SOLVED);
                    break;
                }
                EXPECT_EQ(status, HSOLVE_NO_MEMORY) << "allocation " << at;
                EXPECT_EQ(f, nullptr) << "allocation " << at;
                EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << at;
            }
            for (long at = 1;; ++at) {
                std::vector<double> x(n * k, -1.0), norms(k, -1.0);
                failing_allocator::start(at);
                const hsolve_status status =
                    hsolve_lstsq_factor_solve(f, k, b.data(), k, x.data(), k, norms.data(), settings);
                failing_allocator::stop();
                EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << at;
                if (failing_allocator::calls() < at) {
                    EXPECT_EQ(status, HSOLVE_SOLVED);
                    EXPECT_EQ(x, want);
                    EXPECT_EQ(norms, want_norms);
                    break;
                }
                EXPECT_EQ(status, HSOLVE_NO_MEMORY) << "allocation " << at;
                EXPECT_EQ(x, std::vector<double>(n * k, -1.0)) << "allocation " << at;
            }
            hsolve_factor_free(f);
        }
}

// A call stopped by its progress callback gives back everything.
class CancelledAllocation : public ::testing::TestWithParam<method> {};

TEST_P(CancelledAllocation, NothingHeld)
{
    const std::size_t n = 200;
    arrays m = make_arrays({"", n, 1, 2, false, {0, 0}});
    hsolve_settings settings = settings_of(GetParam(), 2);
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

INSTANTIATE_TEST_SUITE_P(Methods, CancelledAllocation, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
