// Every allocation of a solve fails in turn: the solve must end as a failed
// one (-1), write nothing, and give back everything it had obtained.
//
// This executable replaces the allocation functions: while `counting`, the
// fail_at-th allocation fails, and live allocations are counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "memstream.h"
#include "storages.h"
#include "systems.h"

namespace {

// Threads the solve starts allocate and release too (their own state).
std::atomic<bool> counting{false};
std::atomic<long> calls{0};
long fail_at = 0;
std::atomic<long> live{0};

void* allocate(std::size_t size)
{
    if (counting && ++calls == fail_at)
        return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p && counting)
        ++live;
    return p;
}

void release(void* p)
{
    if (p && counting)
        --live;
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Runs one solve with allocation k failing; counts only inside the solve.
template <class Solve>
solve_result solve_failing(Solve solve, const std::string& system, long k)
{
    return solve_in_memory(
        [&](std::FILE* in, std::FILE* out) {
            calls = 0;
            live = 0;
            fail_at = k;
            counting = true;
            const int rc = solve(in, out);
            counting = false;
            return rc;
        },
        system);
}

class AllocationFailure : public ::testing::TestWithParam<storage> {};

TEST_P(AllocationFailure, EachAllocationInTurn)
{
    const std::string system = "4\n2 1 0 0 3\n1 3 1 0 5\n0 1 4 1 6\n0 0 1 5 6\n";
    const std::string solution = "1\n1\n1\n1\n";
    long failures = 0;
    for (long k = 1;; ++k) {
        const solve_result r = solve_failing(GetParam().solve, system, k);
        EXPECT_EQ(live.load(), 0) << "allocation " << k << " failed: something was not given back";
        if (calls < k) {  // nothing failed: the solve went through
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, solution);
            break;
        }
        ++failures;
        EXPECT_EQ(r.rc, -1) << "allocation " << k << " failed";
        EXPECT_EQ(r.out, "") << "allocation " << k << " failed";
    }
    // Row storage: three row tables, twelve rows, b, v, w, the packing
    // buffer and x; contiguous storage: three blocks and the rest.
    EXPECT_GE(failures, std::string(GetParam().name) == "rows" ? 20 : 8);
}

// With threads: the team's buffers, its barrier and each thread it starts
// may fail too; a team that cannot be started ends the solve the same way,
// with no thread left behind.  With a record, as the programs keep one,
// the condition estimate's work may fail as well.
TEST_P(AllocationFailure, EachAllocationInTurnWithThreads)
{
    const std::string system = systems::system_text(systems::random_dominant(128, 9));
    using solver = int (*)(std::FILE*, std::FILE*, solve_notes*);
    const solver solve3 = std::string(GetParam().name) == "rows" ? solver{rows::solve_system}
                                                                   : solver{flat::solve_system};
    bool team_failed = false;
    const auto solve = [&](std::FILE* in, std::FILE* out) {
        solve_notes notes;  // its reason and record are given back with it
        solve_record record;
        notes.threads = 3;
        notes.record = &record;
        const int rc = solve3(in, out, &notes);
        team_failed = team_failed || notes.reason == "cannot start 3 threads";
        return rc;
    };
    const std::string solution = solve_in_memory(solve, system).out;
    ASSERT_NE(solution, "");
    for (long k = 1;; ++k) {
        const solve_result r = solve_failing(solve, system, k);
        EXPECT_EQ(live.load(), 0) << "allocation " << k << " failed: something was not given back";
        if (calls < k) {
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, solution);
            break;
        }
        EXPECT_EQ(r.rc, -1) << "allocation " << k << " failed";
        EXPECT_EQ(r.out, "") << "allocation " << k << " failed";
    }
    EXPECT_TRUE(team_failed) << "no allocation of the team failed";
}

INSTANTIATE_TEST_SUITE_P(Storages, AllocationFailure, ::testing::ValuesIn(storages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
