// Every allocation of a solve fails in turn: the solve must end as a failed
// one (-1), write nothing, and give back everything it had obtained.
//
// This executable replaces the allocation functions (failing_allocator.h).

#include <gtest/gtest.h>

#include <string>

#include "failing_allocator.h"
#include "memstream.h"
#include "storages.h"
#include "systems.h"

namespace {

// Runs one solve with allocation k failing; counts only inside the solve.
template <class Solve>
solve_result solve_failing(Solve solve, const std::string& system, long k)
{
    return solve_in_memory(
        [&](std::FILE* in, std::FILE* out) {
            failing_allocator::start(k);
            const int rc = solve(in, out);
            failing_allocator::stop();
            return rc;
        },
        system);
}

class AllocationFailure : public ::testing::TestWithParam<storage> {};

// Each allocation of `solve` failing in turn on `system`, until a solve
// obtains all it asks for and writes `solution`: every failed one ends as
// -1, writes nothing and gives everything back.  Returns how many failed.
template <class Solve>
long fail_each_allocation(Solve solve, const std::string& system, const std::string& solution)
{
    long failures = 0;
    for (long k = 1;; ++k) {
        const solve_result r = solve_failing(solve, system, k);
        EXPECT_EQ(failing_allocator::live(), 0) << "allocation " << k << " failed: something was not given back";
        if (failing_allocator::calls() < k) {  // nothing failed: the solve went through
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, solution);
            return failures;
        }
        ++failures;
        EXPECT_EQ(r.rc, -1) << "allocation " << k << " failed";
        EXPECT_EQ(r.out, "") << "allocation " << k << " failed";
    }
}

TEST_P(AllocationFailure, EachAllocationInTurn)
{
    const std::string system = "4\n2 1 0 0 3\n1 3 1 0 5\n0 1 4 1 6\n0 0 1 5 6\n";
    const long failures = fail_each_allocation(GetParam().solve, system, "1\n1\n1\n1\n");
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
    bool team_failed = false;
    const auto solve = [&](std::FILE* in, std::FILE* out) {
        solve_notes notes;  // its reason and record are given back with it
        solve_record record;
        notes.threads = 3;
        notes.record = &record;
        const int rc = GetParam().solve_with(in, out, &notes);
        team_failed = team_failed || notes.reason == "cannot start 3 threads";
        return rc;
    };
    const std::string solution = solve_in_memory(solve, system).out;
    ASSERT_NE(solution, "");
    fail_each_allocation(solve, system, solution);
    EXPECT_TRUE(team_failed) << "no allocation of the team failed";
}

// The blocked method's buffers fail in turn as well, on a system that
// crosses a panel, with threads and a record.
TEST_P(AllocationFailure, EachAllocationInTurnBlocked)
{
    const std::string system = systems::system_text(systems::random_dominant(140, 10));
    const auto solve = [&](std::FILE* in, std::FILE* out) {
        solve_notes notes;
        solve_record record;
        notes.threads = 2;
        notes.method = householder::solve_method::blocked;
        notes.record = &record;
        return GetParam().solve_with(in, out, &notes);
    };
    const std::string solution = solve_in_memory(solve, system).out;
    ASSERT_NE(solution, "");
    fail_each_allocation(solve, system, solution);
}

INSTANTIATE_TEST_SUITE_P(Storages, AllocationFailure, ::testing::ValuesIn(storages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
