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
#include "systems.h"

using namespace householder;

namespace {

constexpr unsigned thread_counts[] = {1, 2, 3, 4, 7};

struct named_system {
    std::string name;
    systems::matrix ab;
};

// [A | b] given row by row in a system file's order.
systems::matrix from_text(std::size_t n, const std::vector<double>& numbers)
{
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(i * (n + 1)), n + 1, ab[i].begin());
    return ab;
}

std::vector<named_system> table()
{
    std::vector<named_system> all;
    systems::rng r(19);
    all.push_back({"dense_70", systems::random_dominant(70, 1)});
    all.push_back({"dense_131", systems::random_dominant(131, 2)});
    for (systems::structure s : systems::all_structures)
        all.push_back({systems::structure_name(s), systems::structured(s, 60 + r.below(40), systems::values::plain, r)});
    all.push_back({"negative_zeros", systems::structured(systems::structure::sparse, 80, systems::values::signed_zero, r)});
    all.push_back({"subnormals", systems::structured(systems::structure::band, 90, systems::values::extreme, r)});
    for (int c = 0; c < 3; ++c)
        all.push_back({"inf_nan_" + std::to_string(c),
                       systems::structured(systems::all_structures[c * 2], 50, systems::values::special, r)});
    all.push_back({"large_2^1000", systems::scaled(systems::random_dominant(50, 3), 1000)});
    all.push_back({"small_2^-1000", systems::scaled(systems::random_dominant(50, 4), -1000)});
    // Row 0 of H T sums beyond DBL_MAX although its terms do not: the
    // column is computed again, scaled, after the shared product.
    const double x = 1.348269851146737e+308;
    all.push_back({"product_sums_overflow",
                   from_text(4, {-1, -1, -1.5, x, 12582908.5, 1, 1, -2.5, -x, -12582912.5,
                                 1, -2, 0.5, -x, -12582912.5, 1, -2, -3.5, x, 12582907.5})});
    all.push_back({"right_hand_side_overflows",
                   from_text(4, {-1, -1, -1.5, -2, x, 1, 1, -2.5, -2, -x, 1, -2, 0.5, -2, -x, 1, -2, -3.5, 2, x})});
    systems::matrix singular = systems::random_dominant(40, 5);
    singular[17] = singular[3];
    all.push_back({"degenerate", singular});
    all.push_back({"order_1", from_text(1, {-2, 1})});
    all.push_back({"order_2", systems::random_dominant(2, 6)});
    all.push_back({"order_3", systems::random_dominant(3, 7)});
    return all;
}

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
    for (const named_system& sys : table()) {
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
