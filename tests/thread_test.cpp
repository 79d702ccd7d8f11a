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

// The solvers reading a regular file of several megabytes, which their
// team reads in shares: the same solution file, or the same reason for a
// failed read, on any number of threads, with either method.  The files
// hold a bad word late in them, two numbers in one word (each then one
// place later), too few numbers, and text after the last.
TEST(Threads, SolversReadInShares)
{
    const std::string clean = systems::system_text(systems::random_dominant(420, 9));
    ASSERT_GT(clean.size(), 3u << 20);  // enough for three shares of a megabyte
    // The first blank before a digit from that share of the file on.
    auto blank_after = [&clean](double share) {
        std::size_t at = static_cast<std::size_t>(static_cast<double>(clean.size()) * share);
        while (!(clean[at] == ' ' && clean[at + 1] >= '0' && clean[at + 1] <= '9'))
            ++at;
        return at;
    };
    std::string bad = clean, joined = clean;
    bad[blank_after(0.8) + 1] = '?';
    joined[blank_after(0.6)] = '-';
    const struct {
        const char* name;
        std::string file;
        bool explicit_method, blocked_method;
    } files[] = {
        {"clean", clean, true, true},
        {"bad word", bad, true, false},
        {"joined", joined, false, true},
        {"short", clean.substr(0, blank_after(0.7)), true, false},
        {"text after", clean + "and more 1 2 3\n", true, false},
    };
    using solver = int (*)(std::FILE*, std::FILE*, solve_notes*);
    for (const auto& f : files) {
        std::FILE* in = std::tmpfile();
        ASSERT_EQ(std::fwrite(f.file.data(), 1, f.file.size(), in), f.file.size());
        for (const solve_method method : {solve_method::explicit_matrix, solve_method::blocked}) {
            if (!(method == solve_method::blocked ? f.blocked_method : f.explicit_method))
                continue;
            std::string first, first_reason;
            int first_rc = 0;
            for (solver solve : {solver{rows::solve_system}, solver{flat::solve_system}})
                for (unsigned threads : {1u, 2u, 3u}) {
                    std::rewind(in);
                    solve_notes notes;
                    notes.threads = threads;
                    notes.method = method;
                    int rc = 0;
                    const std::string out =
                        through_memory("", [&](std::FILE*, std::FILE* o) { rc = solve(in, o, &notes); });
                    if (first.empty() && first_reason.empty()) {
                        first = out;
                        first_reason = notes.reason;
                        first_rc = rc;
                    }
                    EXPECT_EQ(rc, first_rc) << f.name << ", " << threads << " threads";
                    EXPECT_EQ(out, first) << f.name << ", " << threads << " threads";
                    EXPECT_EQ(notes.reason, first_reason) << f.name << ", " << threads << " threads";
                }
            EXPECT_EQ(first_rc, f.name == std::string("clean") || f.name == std::string("joined") ||
                                        f.name == std::string("text after")
                                    ? 1
                                    : -1)
                << f.name << ": " << first_reason;
        }
        std::fclose(in);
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
