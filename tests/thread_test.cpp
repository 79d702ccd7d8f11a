// The sweep shared among threads gives the bits of one thread, and of the
// reference loops, whatever the number of threads: every entry is the same
// sum over the depth, only who computes it changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "driver/solve_system.h"
#include "flat/solve_flat.h"
#include "memstream.h"
#include "rows/solve_rows.h"
#include "sweep_harness.h"
#include "system_table.h"
#include "systems.h"

using namespace householder;

namespace {

constexpr unsigned thread_counts[] = {1, 2, 3, 4, 7};

// A and b after the sweep, and the solution file the programs would write.
struct outcome {
    std::vector<double> result;
    std::string file;
};

outcome sweep(const systems::matrix& ab, bool by_rows, kernel_path path, double structured_share,
              unsigned threads)
{
    // Every column is shared, however small: the thread counts above then
    // split tiny products, and leave members with no column at all.
    sweep_system sys(ab.size(), by_rows, path, structured_share, threads, 0.0);
    sys.load(ab);
    sys.sweep();
    return {sys.result(), through_memory("", [&](std::FILE*, std::FILE* out) { sys.write_outcome(out); })};
}

struct storage_path {
    bool by_rows;
    kernel_path path;
};

class Threads : public ::testing::TestWithParam<storage_path> {};

TEST_P(Threads, SameBitsForEveryThreadCount)
{
    const auto [by_rows, path] = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    for (const systems::named_system& sys : systems::table()) {
        const outcome reference = sweep(sys.ab, by_rows, kernel_path::reference, 0.0, 1);
        const outcome one = sweep(sys.ab, by_rows, path, default_structured_share, 1);
        ASSERT_EQ(one.file, reference.file) << sys.name;
        for (std::size_t i = 0; i < one.result.size(); ++i)
            ASSERT_TRUE(same_result(reference.result[i], one.result[i])) << sys.name << ", entry " << i;
        for (unsigned threads : thread_counts) {
            const outcome many = sweep(sys.ab, by_rows, path, default_structured_share, threads);
            EXPECT_EQ(many.file, one.file) << sys.name << ", " << threads << " threads";
            ASSERT_EQ(std::memcmp(many.result.data(), one.result.data(), one.result.size() * sizeof(double)), 0)
                << sys.name << ", " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    StoragesAndPaths, Threads,
    ::testing::Values(storage_path{true, kernel_path::reference}, storage_path{false, kernel_path::reference},
                      storage_path{true, kernel_path::portable}, storage_path{false, kernel_path::portable},
                      storage_path{true, kernel_path::avx2}, storage_path{false, kernel_path::avx2},
                      storage_path{true, kernel_path::avx512}, storage_path{false, kernel_path::avx512}),
    [](const auto& info) {
        return std::string(info.param.by_rows ? "rows_" : "flat_") + kernel_name(info.param.path);
    });

// The solvers as the programs call them, with the team they start: large
// enough systems that the columns are shared as in a real run.
TEST(Threads, SolversWriteTheSameFile)
{
    systems::rng r(23);
    const std::string files[] = {
        systems::system_text(systems::random_dominant(200, 8)),
        systems::system_text(systems::structured(systems::structure::sparse, 240, systems::values::signed_zero, r, 4)),
    };
    for (const std::string& file : files) {
        std::string first;
        using solver = int (*)(std::FILE*, std::FILE*, solve_notes*);
        for (solver solve : {solver{rows::solve_system}, solver{flat::solve_system}})
            for (unsigned threads : thread_counts) {
                solve_notes notes;
                notes.threads = threads;
                const solve_result got =
                    solve_in_memory([&](std::FILE* in, std::FILE* out) { return solve(in, out, &notes); }, file);
                ASSERT_EQ(got.rc, 1) << notes.reason;
                if (first.empty())
                    first = got.out;
                EXPECT_EQ(got.out, first) << threads << " threads";
            }
    }
}

// Progress is told by the first thread alone: the same bits, and shares
// that rise from 0 to 1.
TEST(Threads, ProgressChangesNoBit)
{
    const progress_run run = sweep_with_progress(systems::random_dominant(300, 3), 2);
    ASSERT_TRUE(run.same_bits);
    EXPECT_EQ(run.shares.front(), 0.0);
    EXPECT_EQ(run.shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(run.shares.begin(), run.shares.end()));
}

}  // namespace
