// The programs under limits of memory: an order that the address space
// cannot hold fails quickly and cleanly, with the same reason from both
// programs; the blocked method holds A alone, and gives the same solution
// file from both programs on any number of threads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "programs.h"
#include "support.h"
#include "cli_texts.h"
#include "systems.h"

using namespace testing_support;
using namespace cli_texts;

namespace {

// A file that declares a huge order but holds three numbers is refused at
// once: storage is obtained but not filled before the numbers arrive.
class CliLimits : public ::testing::TestWithParam<program> {};

TEST_P(CliLimits, HugeOrderFailsQuickly)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "timing is meaningless under the sanitizers";
#endif
    if (wrapped())
        GTEST_SKIP() << "timing is meaningless under a wrapper";
    temp_dir dir;
    write_file(dir / "input.txt", "50000\n1 2 3\n");
    run_result r = run(GetParam().path, {}, "", dir.path);
    EXPECT_EQ(r.console, failed);
    EXPECT_LT(r.seconds, 1.0);
}

// Storage that the address space cannot hold ends the run as unsuccessful,
// with an empty solution file, never a crash.  (Sanitizers and memory
// checkers need far more address space than the limit: skipped there.)
TEST_P(CliLimits, StorageBeyondAddressSpace)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs more address space than the limit";
    constexpr unsigned long long limit = 64ull << 20;
    temp_dir dir;
    // Order 2000: each of A, H and T takes 32 MB.
    std::string big = "2000\n";
    const std::string row = [] {
        std::string r;
        for (int j = 0; j <= 2000; ++j)
            r += "1 ";
        return r + "\n";
    }();
    for (int i = 0; i < 2000; ++i)
        big += row;
    write_file(dir / "big.txt", big);
    write_file(dir / "small.txt", system2);

    run_result small = run(GetParam().path, {"small.txt", "small_out.txt"}, "", dir.path, 60, limit);
    EXPECT_EQ(small.console, ok) << "the limit alone must not stop the program";
    run_result r = run(GetParam().path, {"big.txt", "big_out.txt"}, "", dir.path, 60, limit);
    EXPECT_EQ(r.console, failed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "big_out.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, CliLimits, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Both programs give the same reason for the same file under the same
// memory limit, whatever their storage: both check the storage before the
// first coefficient is read.
TEST(CliSameReason, UnderMemoryLimit)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limits";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs more address space than the limits";
    struct limited {
        std::string system;
        unsigned long long address_space;  // 0: none
        std::string reason;                // "": whatever this machine allows
    };
    const limited cases[] = {
        {"50000\n1 2 3\n", 4000000ull << 10, "input.txt: order 50000 needs 60 GB"},
        {"2000\n1 2 3\n", 64ull << 20, "input.txt: order 2000 needs 97.4 MB"},
        {"50000\n1 2 3\n", 0, ""},
    };
    for (const limited& c : cases) {
        std::string reasons[2];
        for (int p = 0; p < 2; ++p) {
            temp_dir dir;
            write_file(dir / "input.txt", c.system);
            const run_result r = run(programs[p].path, {"--report"}, "", dir.path, 60,
                                     c.address_space, stderr_to::pipe);
            EXPECT_EQ(r.console, failed) << programs[p].name;
            reasons[p] = reported(r.errors, "reason");
        }
        EXPECT_EQ(reasons[0], reasons[1]) << c.address_space;
        if (!c.reason.empty()) {
            EXPECT_EQ(reasons[0], c.reason);
        }
    }
}

// The check before the first coefficient covers everything a run obtains,
// the plan's buffers with the matrices: under a memory limit, a file whose
// first coefficient is no number fails for want of memory, with the total
// named, or is read (and refused at that coefficient); never is it read
// and then short of memory.  The least limit at which it is read is the
// same for both programs, but for row storage's own cost of each row's
// allocation.
TEST(CliSameReason, CheckCoversEverything)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limits";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs more address space than the limits";
    const std::string read_fails = "row 1, coefficient 1 at line 2, column 1: 'x' is not a number";
    for (const char* method : {"--method=explicit", "--method=blocked"}) {
        std::string needs;
        long long least[2] = {0, 0};
        for (int p = 0; p < 2; ++p) {
            temp_dir dir;
            write_file(dir / "input.txt", "1500\nx\n");
            const auto reason_at = [&](long long megabytes) {
                const run_result r = run(programs[p].path, {method, "--report"}, "", dir.path, 60,
                                         static_cast<unsigned long long>(megabytes) << 20, stderr_to::pipe);
                EXPECT_EQ(r.console, failed) << programs[p].name;
                return reported(r.errors, "reason");
            };
            // The least limit, to a megabyte, at which the file is read.
            long long lo = 8, hi = 1024;
            ASSERT_EQ(reason_at(hi), "input.txt: " + read_fails) << programs[p].name << " " << method;
            const std::string short_of = reason_at(lo);
            ASSERT_TRUE(short_of.starts_with("input.txt: order 1500 needs ")) << short_of;
            if (needs.empty())
                needs = short_of;
            EXPECT_EQ(short_of, needs) << programs[p].name << " " << method;
            while (hi - lo > 1) {
                const long long mid = (lo + hi) / 2;
                const std::string reason = reason_at(mid);
                if (reason == "input.txt: " + read_fails) {
                    hi = mid;
                } else {
                    EXPECT_EQ(reason, needs) << programs[p].name << " " << method << " at " << mid << " MB";
                    lo = mid;
                }
            }
            least[p] = hi;
        }
        EXPECT_LE(std::abs(least[0] - least[1]), 1) << method << ": rows " << least[0] << " MB, flat " << least[1];
    }
}

// --method=blocked: both programs write the same solution file for any
// number of threads, and the report says which method ran.  The method
// holds A alone: an order whose A, H and T do not fit beside each other,
// but A does, gets past the storage the default needs.
TEST(CliBlocked, SameFileFromBothProgramsAndAnyThreads)
{
    systems::rng r(7);
    const std::string systems_[] = {
        system2, singular, "3\n2 1 -1 8\n-3 -1 2 -11\n-2 1 2 -3\n",
        systems::system_text(systems::random_dominant(200, 21)),
        systems::system_text(systems::structured(systems::structure::band, 300, systems::values::signed_zero, r)),
    };
    for (const std::string& system : systems_) {
        std::string first;
        for (const program& p : programs)
            for (const char* threads : {"--threads=1", "--threads=2", "--threads=3"}) {
                temp_dir dir;
                write_file(dir / "input.txt", system);
                const run_result run_ = run(p.path, {"--method=blocked", threads, "--digits=17", "--report"}, "",
                                            dir.path, 60, 0, stderr_to::pipe);
                EXPECT_EQ(run_.console, ok);
                EXPECT_NE(run_.errors.find("  method             blocked: "), std::string::npos) << run_.errors;
                const std::string file = read_file(dir / "output.txt");
                if (first.empty())
                    first = file;
                EXPECT_EQ(file, first) << p.name << ", " << threads;
            }
        EXPECT_EQ(first == degenerate, system == singular);
    }
}

TEST(CliBlocked, HoldsAAlone)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs more address space than the limit";
    for (const program& p : programs) {
        temp_dir dir;
        write_file(dir / "input.txt", "2000\n1 2 3\n");
        const run_result def = run(p.path, {}, "", dir.path, 60, 64ull << 20, stderr_to::pipe);
        EXPECT_EQ(def.errors, std::string("hsolve_") + p.name + ": input.txt: order 2000 needs 97.4 MB\n");
        const run_result blocked = run(p.path, {"--method=blocked"}, "", dir.path, 60, 64ull << 20, stderr_to::pipe);
        EXPECT_EQ(blocked.errors, std::string("hsolve_") + p.name +
                                      ": input.txt: row 1, coefficient 4 at line 3, column 1: end of file\n");
        write_file(dir / "input.txt", "50000\n1 2 3\n");
        const run_result big = run(p.path, {"--method=blocked"}, "", dir.path, 60, 4000000ull << 10, stderr_to::pipe);
        EXPECT_EQ(big.errors, std::string("hsolve_") + p.name + ": input.txt: order 50000 needs 20.4 GB\n");
    }
}

}  // namespace
