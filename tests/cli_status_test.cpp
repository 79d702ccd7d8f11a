// How a run ends for a script: --fail's exit statuses, a solution file
// that cannot be written whole (left empty), and standard descriptors
// closed when the run starts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "support.h"
#include "cli_texts.h"
#include "systems.h"

using namespace testing_support;
using namespace cli_texts;

namespace {

// --fail: the exit status tells the outcome, 0 solved, 1 failed, 2
// degenerate, 3 solved with inf or NaN in x from a finite system (beyond
// the default method's range: its R holds inf), 255 a file that cannot be
// opened or a refused option; without it the same runs end with 0 (or
// 255).
class CliFail : public ::testing::TestWithParam<program> {};

TEST_P(CliFail, StatusTellsTheOutcome)
{
    struct fail_case {
        const char* name;
        std::vector<std::string> args;  // after --fail
        std::string input;
        std::map<std::string, std::string> files;
        int status;
        bool needs_dev_full = false;
    };
    const std::string hilbert12 = systems::system_text(systems::hilbert(12));
    const std::string beyond = "2\n-7.12189507122607e+307 -9.630207845783638e+307 -0.3247510005404891\n"
                               "9.750247189362605e+307 1.7e+308 1.5032149149466698\n";
    const fail_case cases_[] = {
        {"solved", {"sys.txt"}, "", {{"sys.txt", system2}}, 0},
        {"ill_conditioned_is_solved", {"sys.txt"}, "", {{"sys.txt", hilbert12}}, 0},
        {"out_of_range", {"sys.txt"}, "", {{"sys.txt", beyond}}, 3},
        {"out_of_range_solved_blocked", {"--method=blocked", "sys.txt"}, "", {{"sys.txt", beyond}}, 0},
        {"out_of_range_zeros", {"sys.txt"}, "",
         {{"sys.txt", "2 1.4541370176249404e+308 0 0.857 1.4541370176249404e+308 -1.0667430494392654e+308 0.857"}},
         3},
        {"inf_in_system_is_solved", {"sys.txt"}, "", {{"sys.txt", "2 inf 1 3 1 -1 1"}}, 0},
        {"degenerate", {"sys.txt"}, "", {{"sys.txt", singular}}, 2},
        {"degenerate_listing", {"-l"}, "sys.txt\nsol.txt\n", {{"sys.txt", singular}}, 2},
        {"degenerate_other_options", {"--threads=2", "--report", "sys.txt"}, "", {{"sys.txt", singular}}, 2},
        {"failed_read", {"sys.txt"}, "", {{"sys.txt", "2\n1 1 3\n"}}, 1},
        {"failed_read_listing", {"-l"}, "sys.txt\n", {{"sys.txt", "x"}}, 1},
        {"no_storage", {"sys.txt"}, "", {{"sys.txt", "9223372036854775807 1\n"}}, 1},
        {"not_written", {"sys.txt", "/dev/full"}, "", {{"sys.txt", system2}}, 1, true},
        {"degenerate_not_written", {"sys.txt", "/dev/full"}, "", {{"sys.txt", singular}}, 1, true},
        {"cannot_open", {"none.txt"}, "", {}, 255},
        {"refused_option", {"--hlep", "sys.txt"}, "", {{"sys.txt", system2}}, 255},
    };
    for (const fail_case& c : cases_) {
        if (c.needs_dev_full && access("/dev/full", W_OK) != 0)
            continue;
        for (const bool fail : {true, false}) {
            temp_dir dir;
            for (const auto& [file, bytes] : c.files)
                write_file(dir / file, bytes);
            std::vector<std::string> args = c.args;
            if (fail)
                args.insert(args.begin(), "--fail");
            const run_result r = run(GetParam().path, args, c.input, dir.path, 60, 0, stderr_to::pipe);
            EXPECT_EQ(r.status, fail || c.status == 255 ? c.status : 0) << c.name << (fail ? " --fail" : "");
            if (c.status == 3) {
                EXPECT_TRUE(r.errors.ends_with(": R or the solution holds inf or NaN although the system holds none: "
                                               "values beyond the range of doubles for this method's arithmetic "
                                               "(the blocked method solves such systems)\n"))
                    << r.errors;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliFail, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// A diagonal system of order 1000 whose solution takes 9000 bytes
// (0.333333 a line).
std::string long_solution_system()
{
    std::string text = "1000\n";
    for (int i = 0; i < 1000; ++i) {
        for (int j = 0; j < 1000; ++j)
            text += i == j ? "3 " : "0 ";
        text += "1\n";
    }
    return text;
}

// A solution that cannot be written whole leaves the solution file empty, as
// any other failure does, and the run says why: beyond the file-size limit
// (which would otherwise kill the run with SIGXFSZ) and on a full file
// system.
class CliFailedWrite : public ::testing::TestWithParam<program> {};

TEST_P(CliFailedWrite, FileSizeLimit)
{
    temp_dir dir;
    write_file(dir / "sys.txt", long_solution_system());
    write_file(dir / "sol.txt", "old\n");
    for (const bool fail : {false, true}) {
        std::vector<std::string> args = {"sys.txt", "sol.txt"};
        if (fail)
            args.insert(args.begin(), "--fail");
        const run_result r = run(GetParam().path, args, "", dir.path, 60, 0, stderr_to::pipe,
                                 {.file_size = 4096});
        EXPECT_EQ(r.status, fail ? 1 : 0);
        EXPECT_EQ(r.console, failed);
        EXPECT_EQ(read_file(dir / "sol.txt"), "");
        EXPECT_EQ(r.errors, std::string("hsolve_") + GetParam().name +
                                ": sol.txt: the solution could not be written: File too large\n");
    }
    // Under the limit, the whole solution.
    const run_result r = run(GetParam().path, {"sys.txt", "sol.txt"}, "", dir.path, 60, 0,
                             stderr_to::pipe, {.file_size = 9000});
    EXPECT_EQ(r.console, ok);
    EXPECT_EQ(read_file(dir / "sol.txt").size(), 9000u);
}

// A file system of 8 kB (tmpfs, mounted in a mount namespace of the run's
// own): the solution's first 8192 bytes fit, the rest does not.  Skipped
// where no such namespace can be had.
TEST_P(CliFailedWrite, FullFileSystem)
{
    temp_dir dir;
    write_file(dir / "sys.txt", long_solution_system());
    std::filesystem::create_directory(dir / "small");
    const std::string script =
        "mount -t tmpfs -o size=8k tmpfs small 2>/dev/null || exit 77\n"
        "\"$0\" --fail sys.txt small/sol.txt\n"
        "status=$?\n"
        "printf '%s %s\\n' \"$status\" \"$(wc -c < small/sol.txt)\"\n";
    const run_result r = run("unshare", {"-rm", "sh", "-c", script, GetParam().path}, "", dir.path, 60,
                             0, stderr_to::pipe);
    if (r.status == 77 || r.status == 127 || r.status == 1)
        GTEST_SKIP() << "no tmpfs in a namespace of our own here: " << r.errors;
    EXPECT_EQ(r.console, failed + "1 0\n") << r.errors;
    EXPECT_EQ(r.errors, std::string("hsolve_") + GetParam().name +
                            ": small/sol.txt: the solution could not be written: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, CliFailedWrite, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard input, output or error closed when the run starts: each is
// opened on /dev/null, so no file the run opens takes its number and
// receives the console lines, the reason or the report.
class CliClosed : public ::testing::TestWithParam<program> {};

TEST_P(CliClosed, StandardDescriptors)
{
    struct closed_case {
        const char* name;
        std::vector<int> closed;
        std::vector<std::string> args;
        std::map<std::string, std::string> before;
        int status;
        std::map<std::string, std::string> after;
    };
    const std::map<std::string, std::string> system = {{"sys.txt", system2}};
    const std::map<std::string, std::string> solved = {{"sys.txt", system2}, {"sol.txt", solution2}};
    const closed_case cases_[] = {
        {"output_solved", {1}, {"sys.txt", "sol.txt"}, system, 0, solved},
        {"output_missing_system", {1}, {"none.txt", "sol.txt"}, {}, 255, {{"sol.txt", ""}}},
        {"error_missing_system", {2}, {"none.txt", "sol.txt"}, {}, 255, {{"sol.txt", ""}}},
        {"error_report", {2}, {"--report", "sys.txt", "sol.txt"}, system, 0, solved},
        {"input_listing", {0}, {"-l"}, {{"input.txt", system2}}, 0,
         {{"input.txt", system2}, {"output.txt", solution2}}},
        {"all_three_report", {0, 1, 2}, {"--report", "sys.txt", "sol.txt"}, system, 0, solved},
    };
    for (const closed_case& c : cases_) {
        temp_dir dir;
        for (const auto& [file, bytes] : c.before)
            write_file(dir / file, bytes);
        const run_result r = run(GetParam().path, c.args, "", dir.path, 60, 0, stderr_to::pipe,
                                 {.closed = c.closed});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(all_files(dir.path), c.after) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliClosed, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
