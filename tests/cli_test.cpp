// The programs as a user runs them: a fresh folder, arguments, standard
// input; then the console text, the exit status and every file left behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "support.h"
#include "systems.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string system2 = "2\n1 1 3\n1 -1 1\n";  // x + y = 3, x - y = 1
const std::string solution2 = "2\n1\n";
const std::string singular = "2\n0 1 2\n0 3 4\n";
const std::string third = "1\n3 1\n";  // 3 x = 1
const std::string degenerate = "Sistema virojdena!!!\n";
const std::string ok = "Program was finished successfully!\n";
const std::string failed = "Program was finished unsuccessfully!\n";
const std::string ask = "Input name of Input File:Input name of Output File:";

std::string cannot_open(const std::string& name)
{
    return "Error: can't open file with name " + name + "\n";
}

std::string echo(const std::string& system, const std::string& solution)
{
    return "Input File:\n" + system + "\nOutput File:\n" + solution + "\n";
}

// Names longer than any fixed buffer, through two folders of 200
// characters.  A name cut at 255 characters would lead to `cut_*`, where a
// decoy system waits: a program that cut names would solve the wrong one.
const std::string dir_a = std::string(200, 'a');
const std::string long_in = dir_a + "/" + std::string(200, 'i') + ".txt";
const std::string long_out = dir_a + "/" + std::string(200, 'o') + ".txt";
const std::string cut_in = long_in.substr(0, 255);
const std::string cut_out = long_out.substr(0, 255);
const std::string decoy = "1 4 8\n";

enum class kind { file, symlink, hardlink, folder };

struct entry {
    std::string name;
    std::string bytes;  // for a link: the name it points to
    kind what = kind::file;
};

struct cli_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;                        // standard input
    std::vector<entry> before;                // the folder before the run
    std::string console;
    int status;
    std::map<std::string, std::string> after;  // every file after the run
    bool needs_dev_full = false;
    // Standard error, in a pipe here: with --report, lines the report holds;
    // without it, all it holds, line by line, each after "PROGRAM: " (a
    // line given as "TEXT..." begins with TEXT).
    std::vector<std::string> errors = {};
};

// The report's line of `label`, as it is laid out.
std::string report_line(const std::string& label, const std::string& text)
{
    std::string line = "  " + label;
    line.resize(21, ' ');
    return line + text + "\n";
}

const cli_case cases[] = {
    {"defaults", {}, "", {{"input.txt", system2}}, ok, 0,
     {{"input.txt", system2}, {"output.txt", solution2}}},
    {"one_argument", {"sys.txt"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"output.txt", solution2}}},
    {"two_arguments", {"sys.txt", "sol.txt"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"further_arguments_ignored", {"sys.txt", "sol.txt", "more.txt"}, "",
     {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"old_solution_replaced", {}, "",
     {{"input.txt", system2}, {"output.txt", "old\nlonger old text\n"}}, ok, 0,
     {{"input.txt", system2}, {"output.txt", solution2}}},
    {"degenerate", {}, "", {{"input.txt", singular}}, ok, 0,
     {{"input.txt", singular}, {"output.txt", degenerate}}, false,
     {"input.txt: degenerate: R(1,1) = 0, the first zero on the diagonal"}},

    // Listing mode.
    {"listing", {"-l"}, "sys.txt\nsol.txt\n", {{"sys.txt", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"listing_ignores_further_arguments", {"-l", "other.txt", "x.txt"},
     "sys.txt\nsol.txt\n", {{"sys.txt", system2}, {"other.txt", singular}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{"sys.txt", system2}, {"other.txt", singular}, {"sol.txt", solution2}}},
    {"listing_names_on_one_line", {"-l"}, "  sys.txt \t sol.txt",
     {{"sys.txt", system2}}, ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"listing_degenerate", {"-l"}, "sys.txt\nsol.txt\n", {{"sys.txt", singular}},
     ask + ok + echo("2 0 1 2 0 3 4 ", ""), 0,
     {{"sys.txt", singular}, {"sol.txt", degenerate}}, false,
     {"sys.txt: degenerate: R(1,1) = 0, the first zero on the diagonal"}},
    {"listing_failed_read", {"-l"}, "sys.txt\nsol.txt\n",
     {{"sys.txt", "2\n1 1 3\n1 x 1\n"}}, ask + failed + echo("2 1 1 3 1 ", ""),
     0, {{"sys.txt", "2\n1 1 3\n1 x 1\n"}, {"sol.txt", ""}}, false,
     {"sys.txt: row 2, coefficient 2 at line 3, column 3: 'x' is not a number"}},
    {"listing_nothing_typed", {"-l"}, "", {{"input.txt", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{"input.txt", system2}, {"output.txt", solution2}}},
    {"listing_missing_system", {"-l"}, "none.txt\nsol.txt\n", {},
     ask + cannot_open("none.txt"), 255, {{"sol.txt", ""}}, false,
     {"none.txt: No such file or directory"}},

    // A first name that begins with "-" (other than "-l" and "-" itself,
    // which CliRefusals refuses) is written as a path or after "--"; a
    // second one names the solution file, whatever it looks like.
    {"dash_h_as_a_path", {"./-h"}, "", {{"-h", system2}}, ok, 0,
     {{"-h", system2}, {"output.txt", solution2}}},
    {"dash_names_after_double_dash", {"--", "-lx", "-L"}, "", {{"-lx", system2}}, ok, 0,
     {{"-lx", system2}, {"-L", solution2}}},
    {"dash_alone_is_a_name", {"-"}, "", {{"-", system2}}, ok, 0,
     {{"-", system2}, {"output.txt", solution2}}},
    {"dash_alone_missing", {"-"}, "", {{"output.txt", "old\n"}}, cannot_open("-"), 255,
     {{"output.txt", ""}}, false, {"-: No such file or directory"}},
    {"dash_alone_second_is_a_name", {"sys.txt", "-"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"-", solution2}}, false,
     {"'-' is taken as the solution file's name: a file so named, not standard output"}},
    {"help_second_is_a_name", {"sys.txt", "--help"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"--help", solution2}}, false,
     {"'--help' is taken as the solution file's name; options come first"}},
    {"dash_v_second_is_a_name", {"sys.txt", "-v"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"-v", solution2}}, false,
     {"'-v' is taken as the solution file's name; options come first"}},
    {"listing_then_dash_h", {"-l", "-h"}, "-h\nsol.txt\n", {{"-h", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0, {{"-h", system2}, {"sol.txt", solution2}},
     false, {"'-h' after -l is ignored; options come first"}},

    // Options come first and combine with every form; "--" ends them.
    {"threads_defaults", {"--threads=2"}, "", {{"input.txt", system2}}, ok, 0,
     {{"input.txt", system2}, {"output.txt", solution2}}},
    {"threads_two_names", {"--threads=3", "sys.txt", "sol.txt"}, "", {{"sys.txt", system2}},
     ok, 0, {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"threads_one_per_core", {"--threads=0", "sys.txt"}, "", {{"sys.txt", singular}}, ok, 0,
     {{"sys.txt", singular}, {"output.txt", degenerate}}, false,
     {"sys.txt: degenerate: R(1,1) = 0, the first zero on the diagonal"}},
    {"threads_twice_last_counts", {"--threads=7", "--threads=1", "sys.txt"}, "",
     {{"sys.txt", system2}}, ok, 0, {{"sys.txt", system2}, {"output.txt", solution2}}},
    {"threads_listing", {"--threads=2", "-l"}, "sys.txt\nsol.txt\n", {{"sys.txt", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}},
    {"threads_failed_read", {"--threads=2"}, "", {{"input.txt", "2\n1 1 3\n1 -1\n"}}, failed,
     0, {{"input.txt", "2\n1 1 3\n1 -1\n"}, {"output.txt", ""}}, false,
     {"input.txt: row 2, right-hand side at line 4, column 1: end of file"}},
    {"double_dash_names_a_file", {"--", "--odd-name.txt"}, "", {{"--odd-name.txt", system2}},
     ok, 0, {{"--odd-name.txt", system2}, {"output.txt", solution2}}},
    {"double_dash_then_dash_l_is_a_name", {"--threads=2", "--", "-l", "sol.txt"}, "",
     {{"-l", system2}}, ok, 0, {{"-l", system2}, {"sol.txt", solution2}}},
    // Options after the file names are ignored, each with a warning; other
    // names after them are ignored silently (further_arguments_ignored).
    {"options_after_the_names", {"sys.txt", "sol.txt", "--threads=2", "x.txt", "--report", "-l"}, "",
     {{"sys.txt", system2}}, ok, 0, {{"sys.txt", system2}, {"sol.txt", solution2}}, false,
     {"'--threads=2' after the file names is ignored; options come first",
      "'--report' after the file names is ignored; options come first",
      "'-l' after the file names is ignored; options come first"}},
    {"options_after_listing", {"-l", "--report"}, "sys.txt\nsol.txt\n", {{"sys.txt", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0, {{"sys.txt", system2}, {"sol.txt", solution2}},
     false, {"'--report' after -l is ignored; options come first"}},
    {"option_after_a_name_is_a_name", {"sys.txt", "--threads=2"}, "", {{"sys.txt", system2}},
     ok, 0, {{"sys.txt", system2}, {"--threads=2", solution2}}, false,
     {"'--threads=2' is taken as the solution file's name; options come first"}},

    // --digits=N writes x with N significant digits; 6 is the default's
    // "%lg", byte for byte, and the echo of listing mode keeps "%lg".
    {"digits_6_is_the_default", {"--digits=6", "sys.txt"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"output.txt", "0.333333\n"}}},
    {"digits_17", {"--digits=17", "sys.txt"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"output.txt", "0.33333333333333331\n"}}},
    {"digits_1_exponent", {"--digits=1", "sys.txt"}, "", {{"sys.txt", "2\n3 0 1\n0 1 -12345\n"}}, ok,
     0, {{"sys.txt", "2\n3 0 1\n0 1 -12345\n"}, {"output.txt", "0.3\n-1e+04\n"}}},
    {"digits_last_counts", {"--digits=17", "--threads=2", "--digits=3", "sys.txt", "sol.txt"}, "",
     {{"sys.txt", third}}, ok, 0, {{"sys.txt", third}, {"sol.txt", "0.333\n"}}},
    {"digits_listing_echo_unchanged", {"--digits=17", "-l"}, "sys.txt\nsol.txt\n", {{"sys.txt", third}},
     ask + ok + echo("1 3 1 ", "0.333333 "), 0,
     {{"sys.txt", third}, {"sol.txt", "0.33333333333333331\n"}}},
    {"digits_degenerate", {"--digits=17"}, "", {{"input.txt", singular}}, ok, 0,
     {{"input.txt", singular}, {"output.txt", degenerate}}, false,
     {"input.txt: degenerate: R(1,1) = 0, the first zero on the diagonal"}},
    {"digits_failed_read", {"--digits=17"}, "", {{"input.txt", "2\n1 1 3\n1 -1\n"}}, failed, 0,
     {{"input.txt", "2\n1 1 3\n1 -1\n"}, {"output.txt", ""}}, false,
     {"input.txt: row 2, right-hand side at line 4, column 1: end of file"}},

    // --report tells what the run did on standard error; standard output,
    // the files and the exit status are those of the run without it.
    {"report_solved", {"--report", "sys.txt"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"output.txt", solution2}}, false,
     {": report on sys.txt\n", report_line("outcome", "solved"), report_line("order", "2"),
      report_line("columns", "1 reflected (0 by the structured path), 1 skipped"), "  reading  ",
      " GFLOP/s (2 flops a multiply-add of H T)\n", "  writing  ", "  relative residual  ",
      "  condition number   >= "}},
    // A system too small to share runs on one thread, whatever was asked,
    // and the report says so.
    {"report_threads", {"--threads=3", "--report", "sys.txt"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"output.txt", solution2}}, false,
     {report_line("outcome", "solved"),
      report_line("shared by", "1 thread of 3 asked: the system is too small to share")}},
    {"report_degenerate", {"--report", "sys.txt"}, "", {{"sys.txt", singular}}, ok, 0,
     {{"sys.txt", singular}, {"output.txt", degenerate}}, false,
     {report_line("outcome", "degenerate: R(1,1) = 0, the first zero on the diagonal"),
      report_line("columns", "0 reflected (0 by the structured path), 2 skipped")}},
    {"report_failed_read", {"--report", "--threads=2"}, "", {{"input.txt", "2\n1 1 3\n1 -1\n"}},
     failed, 0, {{"input.txt", "2\n1 1 3\n1 -1\n"}, {"output.txt", ""}}, false,
     {report_line("outcome", "failed"),
      report_line("reason", "input.txt: row 2, right-hand side at line 4, column 1: end of file"),
      report_line("order", "2"), "  reading  "}},
    {"report_order_unread", {"--report"}, "", {{"input.txt", "two\n"}}, failed, 0,
     {{"input.txt", "two\n"}, {"output.txt", ""}}, false,
     {report_line("order", "not read")}},
    {"report_cannot_open", {"--report", "no file.txt"}, "", {}, cannot_open("no file.txt"), 255,
     {{"output.txt", ""}}, false,
     {report_line("outcome", "failed"),
      report_line("reason", "'no file.txt': No such file or directory")}},
    {"report_not_written", {"--report", "sys.txt", "/dev/full"}, "", {{"sys.txt", system2}},
     failed, 0, {{"sys.txt", system2}}, true,
     {report_line("outcome", "solved; not written"),
      report_line("reason", "/dev/full: the solution could not be written: No space left on device"),
      "  relative residual  "}},

    // Files that cannot be opened.
    {"missing_system", {}, "", {}, cannot_open("input.txt"), 255,
     {{"output.txt", ""}}, false,
     {"input.txt: No such file or directory"}},
    {"missing_system_empties_old_solution", {}, "", {{"output.txt", "old\n"}},
     cannot_open("input.txt"), 255, {{"output.txt", ""}}, false,
     {"input.txt: No such file or directory"}},
    {"system_is_a_folder", {"folder"}, "", {{"folder", "", kind::folder}, {"output.txt", "old\n"}},
     cannot_open("folder"), 255, {{"output.txt", ""}}, false,
     {"folder: Is a directory"}},
    {"unopenable_solution", {"input.txt", "nodir/sol.txt"}, "",
     {{"input.txt", system2}}, cannot_open("nodir/sol.txt"), 255,
     {{"input.txt", system2}}, false,
     {"nodir/sol.txt: No such file or directory"}},

    // Failed reads leave an empty solution file.
    {"order_zero", {}, "", {{"input.txt", "0\n"}}, failed, 0,
     {{"input.txt", "0\n"}, {"output.txt", ""}}, false,
     {"input.txt: order 0 must be at least 1"}},
    {"order_negative", {}, "", {{"input.txt", "-2\n1 1 3\n1 -1 1\n"}}, failed, 0,
     {{"input.txt", "-2\n1 1 3\n1 -1 1\n"}, {"output.txt", ""}}, false,
     {"input.txt: order -2 must be at least 1"}},
    {"order_a_word", {}, "", {{"input.txt", "two\n1 1 3\n1 -1 1\n"}}, failed, 0,
     {{"input.txt", "two\n1 1 3\n1 -1 1\n"}, {"output.txt", ""}}, false,
     {"input.txt: the order at line 1, column 1: 'two' is not a number"}},
    {"short_file", {}, "", {{"input.txt", "2\n1 1 3\n1 -1\n"}, {"output.txt", "old\n"}},
     failed, 0, {{"input.txt", "2\n1 1 3\n1 -1\n"}, {"output.txt", ""}}, false,
     {"input.txt: row 2, right-hand side at line 4, column 1: end of file"}},
    {"empty_file", {}, "", {{"input.txt", ""}}, failed, 0,
     {{"input.txt", ""}, {"output.txt", ""}}, false,
     {"input.txt: the order at line 1, column 1: end of file"}},

    // Names of any length, never cut.
    {"long_names", {long_in, long_out}, "",
     {{long_in, system2}, {cut_in, decoy}, {cut_out, decoy}}, ok, 0,
     {{long_in, system2}, {cut_in, decoy}, {cut_out, decoy}, {long_out, solution2}}},
    {"long_names_typed", {"-l"}, long_in + "\n" + long_out + "\n",
     {{long_in, system2}, {cut_in, decoy}, {cut_out, decoy}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0,
     {{long_in, system2}, {cut_in, decoy}, {cut_out, decoy}, {long_out, solution2}}},
    {"long_missing_name_reported_whole", {long_in}, "", {},
     cannot_open(long_in), 255, {{"output.txt", ""}}, false,
     {long_in + ": No such file or directory"}},

    // One file as both system and solution is refused, the system kept.
    {"same_name", {"input.txt", "input.txt"}, "", {{"input.txt", system2}},
     cannot_open("input.txt"), 255, {{"input.txt", system2}}, false,
     {"input.txt: refusing to overwrite the system file"}},
    {"same_file_other_path", {"input.txt", "./input.txt"}, "",
     {{"input.txt", system2}}, cannot_open("./input.txt"), 255,
     {{"input.txt", system2}}, false,
     {"./input.txt: refusing to overwrite the system file"}},
    {"same_file_symbolic_link", {"input.txt", "link.txt"}, "",
     {{"input.txt", system2}, {"link.txt", "input.txt", kind::symlink}},
     cannot_open("link.txt"), 255, {{"input.txt", system2}, {"link.txt", system2}}, false,
     {"link.txt: refusing to overwrite the system file"}},
    {"same_file_hard_link", {"input.txt", "hard.txt"}, "",
     {{"input.txt", system2}, {"hard.txt", "input.txt", kind::hardlink}},
     cannot_open("hard.txt"), 255, {{"input.txt", system2}, {"hard.txt", system2}}, false,
     {"hard.txt: refusing to overwrite the system file"}},
    {"same_file_typed", {"-l"}, "input.txt\n./input.txt\n", {{"input.txt", system2}},
     ask + cannot_open("./input.txt"), 255, {{"input.txt", system2}}, false,
     {"./input.txt: refusing to overwrite the system file"}},
    {"same_device_is_not_refused", {"/dev/null", "/dev/null"}, "", {}, failed, 0, {}, false,
     {"/dev/null: the order at line 1, column 1: end of file"}},

    // A solution that cannot be written is not a success.
    {"full_disk", {"input.txt", "/dev/full"}, "", {{"input.txt", system2}}, failed,
     0, {{"input.txt", system2}}, true,
     {"/dev/full: the solution could not be written: No space left on device"}},
    {"full_disk_degenerate", {"input.txt", "/dev/full"}, "",
     {{"input.txt", singular}}, failed, 0, {{"input.txt", singular}}, true,
     {"/dev/full: the solution could not be written: No space left on device"}},

    // Absurd orders fail without touching memory they do not have.
    {"order_huge_short_file", {}, "", {{"input.txt", "50000\n1 2 3\n"}}, failed, 0,
     {{"input.txt", "50000\n1 2 3\n"}, {"output.txt", ""}}, false,
     {"input.txt: ..."}},
    {"order_square_overflows", {}, "", {{"input.txt", "3037000500\n1 2 3\n"}},
     failed, 0, {{"input.txt", "3037000500\n1 2 3\n"}, {"output.txt", ""}}, false,
     {"input.txt: order 3037000500 needs 221 EB"}},
    {"order_square_beyond_largest_array", {}, "", {{"input.txt", "1500000000\n1 2 3\n"}},
     failed, 0, {{"input.txt", "1500000000\n1 2 3\n"}, {"output.txt", ""}}, false,
     {"input.txt: order 1500000000 needs 54 EB"}},
    {"order_largest_long", {}, "", {{"input.txt", "9223372036854775807 1\n"}},
     failed, 0, {{"input.txt", "9223372036854775807 1\n"}, {"output.txt", ""}}, false,
     {"input.txt: order 9223372036854775807 needs more memory than can be addressed"}},
};

void prepare(const temp_dir& dir, const std::vector<entry>& before)
{
    for (const entry& e : before) {
        const std::string path = dir / e.name;
        switch (e.what) {
        case kind::file:
            write_file(path, e.bytes);
            break;
        case kind::symlink:
            fs::create_symlink(e.bytes, path);
            break;
        case kind::hardlink:
            fs::create_hard_link(dir / e.bytes, path);
            break;
        case kind::folder:
            fs::create_directories(path);
            break;
        }
    }
}

void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

class Cli : public ::testing::TestWithParam<std::tuple<program, cli_case>> {};

TEST_P(Cli, Run)
{
    const auto& [prog, c] = GetParam();
    if (c.needs_dev_full && access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    temp_dir dir;
    prepare(dir, c.before);

    // Standard error is a pipe here: what a person is told reaches it all the same.
    run_result r = run(prog.path, c.args, c.input, dir.path, 60, 0, stderr_to::pipe);

    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(all_files(dir.path), c.after);
    const std::string prefix = std::string("hsolve_") + prog.name + ": ";
    // --report among the options, before the file names.
    bool report = false;
    for (std::size_t i = 0; i < c.args.size() && c.args[i].starts_with("--") && c.args[i] != "--"; ++i)
        report = report || c.args[i] == "--report";
    if (report) {
        for (const std::string& line : c.errors)
            EXPECT_NE(r.errors.find(line), std::string::npos) << "lacks " << line << " in\n" << r.errors;
    }
#ifndef HSOLVE_SANITIZED  // the sanitizers write their own warnings there
    if (report) {
        EXPECT_EQ(r.errors.rfind(prefix + "report on ", 0), 0u) << r.errors;
    } else {
        std::vector<std::string> lines;
        for (std::size_t from = 0, end; from < r.errors.size(); from = end + 1) {
            end = r.errors.find('\n', from);
            lines.push_back(r.errors.substr(from, end - from));
        }
        ASSERT_EQ(lines.size(), c.errors.size()) << r.errors;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& want = c.errors[i];
            if (want.ends_with("...")) {
                EXPECT_EQ(lines[i].rfind(prefix + want.substr(0, want.size() - 3), 0), 0u) << lines[i];
            } else {
                EXPECT_EQ(lines[i], prefix + want);
            }
        }
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cli, ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(cases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::get<1>(info.param).name;
    });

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

// The text of the report's line of `label`, "" when there is none.
std::string reported(const std::string& errors, const std::string& label)
{
    std::string start = report_line(label, "");
    start.pop_back();
    const std::size_t at = errors.find(start);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + start.size();
    return errors.substr(from, errors.find('\n', from) - from);
}

// The number a report's line begins with, after ">= " or "about " where it
// has one; +inf for "beyond" the doubles.
double reported_number(const std::string& errors, const std::string& label)
{
    std::string text = reported(errors, label);
    if (text.starts_with("beyond "))
        return std::numeric_limits<double>::infinity();
    for (const char* word : {">= ", "about "})
        if (text.starts_with(word))
            text.erase(0, std::strlen(word));
    return std::strtod(text.c_str(), nullptr);
}

// The method is backward stable: the relative residual is tiny for a
// well-conditioned system and for the Hilbert system of order 12 alike,
// with the solver's x (its six printed digits would leave some 1e-7).  The
// bound on the condition number tells the two apart.  A system that cannot
// be read again has no residual, and says so.
class CliReport : public ::testing::TestWithParam<program> {};

TEST_P(CliReport, ResidualAndConditionBound)
{
    struct conditioned {
        const char* file;
        systems::matrix ab;
        double least_bound, most_bound;
    };
    const conditioned systems_[] = {
        {"dominant.txt", systems::random_dominant(60, 3), 1, 100},
        {"hilbert.txt", systems::hilbert(12), 1e10, 1e20},
    };
    temp_dir dir;
    for (const conditioned& c : systems_) {
        write_file(dir / c.file, systems::system_text(c.ab));
        const run_result r = run(GetParam().path, {"--report", c.file}, "", dir.path, 60, 0,
                                 stderr_to::pipe);
        EXPECT_EQ(r.console, ok);
        const double residual = reported_number(r.errors, "relative residual");
        const double bound = reported_number(r.errors, "condition number");
        EXPECT_LT(residual, 1e-12) << r.errors;
        EXPECT_GE(residual, 0) << r.errors;
        EXPECT_GT(bound, c.least_bound) << r.errors;
        EXPECT_LT(bound, c.most_bound) << r.errors;
    }

    const run_result piped = run(GetParam().path, {"--report", "/dev/stdin"}, system2, dir.path,
                                 60, 0, stderr_to::pipe);
    EXPECT_EQ(piped.console, ok);
    EXPECT_EQ(reported(piped.errors, "relative residual"),
              "not computed: not a regular file, cannot be read again");
    EXPECT_EQ(read_file(dir / "output.txt"), solution2);
}

// The threads that shared the sweep, and those asked for when they were
// more: a column of order 130 is worth sharing, but has only so many
// tiles of columns (their width depends on the kernel path) to share.
TEST_P(CliReport, ThreadsAskedAndUsed)
{
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(systems::random_dominant(130, 7)));
    const auto shared_by = [&](const char* threads) {
        const run_result r = run(GetParam().path, {threads, "--report", "sys.txt"}, "", dir.path, 60, 0,
                                 stderr_to::pipe);
        EXPECT_EQ(r.console, ok) << r.errors;
        return reported(r.errors, "shared by");
    };
    EXPECT_EQ(shared_by("--threads=2"), "2 threads");
    const std::string many = shared_by("--threads=1024");
    const unsigned used = static_cast<unsigned>(std::strtoul(many.c_str(), nullptr, 10));
    EXPECT_GT(used, 2u) << many;
    EXPECT_EQ(many, std::to_string(used) + " threads of 1024 asked: the 129 columns after the first make only " +
                        std::to_string(used) + " shares");
}

INSTANTIATE_TEST_SUITE_P(Programs, CliReport, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// The condition estimate, beside the bound in the report with the digits it
// leaves, and the warning when fewer digits than the six printed can be
// trusted: in a pipe, with and without the report, after it.
class CliAccuracy : public ::testing::TestWithParam<program> {};

TEST_P(CliAccuracy, EstimateAndWarning)
{
    struct conditioned {
        const char* file;
        std::string system;
        std::string accuracy;  // the report's line
        std::string warning;   // after "PROGRAM: the system is ill-conditioned (condition "; "": none
    };
    const conditioned systems_[] = {
        {"dominant.txt", systems::system_text(systems::random_dominant(60, 3)),
         "about 15 correct digits expected (condition estimate x 2^-53)", ""},
        {"hilbert8.txt", systems::system_text(systems::hilbert(8)),
         "about 5 correct digits expected (condition estimate x 2^-53)",
         "about 1.5e+10): only about 5 digits of the solution may be correct"},
        {"hilbert12.txt", systems::system_text(systems::hilbert(12)),
         "no correct digits expected (condition estimate x 2^-53)",
         "about 1.7e+16): the solution may have no correct digits"},
        {"beyond.txt", "2\n0x1p1000 0 1\n0 0x1p-1000 0x1p-1000\n",
         "no correct digits expected (condition estimate x 2^-53)",
         "beyond 1.8e+308): the solution may have no correct digits"},
    };
    const std::string name = std::string("hsolve_") + GetParam().name;
    temp_dir dir;
    for (const conditioned& c : systems_) {
        write_file(dir / c.file, c.system);
        const std::string warning =
            c.warning.empty() ? "" : name + ": the system is ill-conditioned (condition " + c.warning + "\n";
        const run_result plain = run(GetParam().path, {c.file}, "", dir.path, 60, 0, stderr_to::pipe);
        EXPECT_EQ(plain.console, ok) << c.file;
        EXPECT_EQ(plain.errors, warning) << c.file;

        const run_result r = run(GetParam().path, {"--report", c.file}, "", dir.path, 60, 0, stderr_to::pipe);
        const double bound = reported_number(r.errors, "condition number");
        const double estimate = reported_number(r.errors, "condition estimate");
        EXPECT_GE(estimate, bound * (1 - 0.01)) << r.errors;  // both rounded to 2 or 3 digits
        EXPECT_EQ(reported(r.errors, "accuracy"), c.accuracy) << r.errors;
        EXPECT_TRUE(r.errors.ends_with("\n" + warning)) << r.errors;
    }
}

// The solution of [A | b] by Gaussian elimination with partial pivoting in
// long double, and the decimal digits that x has against it:
// -log10(max|x - exact| / max|exact|).
double digits_against_long_double(const systems::matrix& ab, const std::vector<double>& x)
{
    const std::size_t n = ab.size();
    std::vector<std::vector<long double>> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i].assign(ab[i].begin(), ab[i].end());
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(m[i][k]) > std::fabs(m[pivot][k]))
                pivot = i;
        std::swap(m[k], m[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const long double f = m[i][k] / m[k][k];
            for (std::size_t j = k; j <= n; ++j)
                m[i][j] -= f * m[k][j];
        }
    }
    std::vector<long double> exact(n);
    for (std::size_t i = n; i-- > 0;) {
        long double sum = m[i][n];
        for (std::size_t j = i + 1; j < n; ++j)
            sum -= m[i][j] * exact[j];
        exact[i] = sum / m[i][i];
    }
    long double error = 0, size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        error = std::max(error, std::fabs(x[i] - exact[i]));
        size = std::max(size, std::fabs(exact[i]));
    }
    return error == 0 ? 19.0 : -std::log10(static_cast<double>(error / size));
}

// The digits an accuracy line promises: "about N correct digit(s) ...", or
// 0 for "no correct digits ...".
int promised_digits(const std::string& accuracy)
{
    return accuracy.starts_with("about ") ? std::atoi(accuracy.c_str() + 6) : 0;
}

// Systems whose column k cancels in its reflection (systems::cancelling:
// a(k,k) = -1 with nearly all of its column's norm), well conditioned
// enough that the condition alone would leave 9 digits or more: the
// accuracy line promises no more digits than x has against a solution in
// long double, from the system file (with its residual) and from a pipe
// (from the cancellations that the sweep recorded alone), and the warning
// names the column, with and without the report.
TEST_P(CliAccuracy, CancellationCostsDigits)
{
    struct cancelling_case {
        std::size_t n, k;
        double tiny, d;
    };
    const cancelling_case cases[] = {
        {2, 0, 1e-8, 1e-4}, {2, 0, 1e-7, 1e-6}, {5, 0, 3e-9, 1e-5}, {10, 4, 1e-8, 1e-4},
        {20, 10, 1e-8, 1e-4}, {50, 30, 5e-9, 1e-3}, {50, 0, 1e-8, 1e-5},
    };
    const std::string name = std::string("hsolve_") + GetParam().name;
    temp_dir dir;
    for (const cancelling_case& c : cases) {
        const systems::matrix ab = systems::cancelling(c.n, c.k, c.tiny, c.d, 1);
        const std::string text = systems::system_text(ab);
        const std::string at = "n = " + std::to_string(c.n) + ", k = " + std::to_string(c.k);
        write_file(dir / "sys.txt", text);
        const std::string warning =
            name + ": the reflections lost accuracy (cancellation in column " + std::to_string(c.k + 1) + "): ";

        const run_result plain =
            run(GetParam().path, {"--digits=17", "sys.txt", "x.txt"}, "", dir.path, 60, 0, stderr_to::pipe);
        EXPECT_EQ(plain.console, ok) << at;
        EXPECT_TRUE(plain.errors.starts_with(warning)) << at << ": " << plain.errors;
        std::vector<double> x;
        std::istringstream solution(read_file(dir / "x.txt"));
        for (double v; solution >> v;)
            x.push_back(v);
        ASSERT_EQ(x.size(), c.n) << at;
        const double has = digits_against_long_double(ab, x);
        EXPECT_LT(has, 6) << at << ": the system does not show the loss";

        for (const bool piped : {false, true}) {
            const run_result r = run(GetParam().path, {"--report", piped ? "/dev/stdin" : "sys.txt"},
                                     piped ? text : "", dir.path, 60, 0, stderr_to::pipe);
            const std::string accuracy = reported(r.errors, "accuracy");
            EXPECT_LE(promised_digits(accuracy), has) << at << (piped ? ", piped: " : ": ") << r.errors;
            EXPECT_NE(r.errors.find("\n" + warning), std::string::npos) << at << ": " << r.errors;
            EXPECT_LE(reported_number(r.errors, "condition estimate") * 0x1p-53, 1e-9) << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliAccuracy, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// --fail: the exit status tells the outcome, 0 solved, 1 failed, 2
// degenerate, 255 a file that cannot be opened or a refused option; without
// it the same runs end with 0 (or 255).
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
    const fail_case cases_[] = {
        {"solved", {"sys.txt"}, "", {{"sys.txt", system2}}, 0},
        {"ill_conditioned_is_solved", {"sys.txt"}, "", {{"sys.txt", hilbert12}}, 0},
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
        {"2000\n1 2 3\n", 64ull << 20, "input.txt: order 2000 needs 96 MB"},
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

// An argument in option position that begins with "--" and is no option
// is refused before any file is opened, created or emptied.
class CliRefusals : public ::testing::TestWithParam<program> {};

TEST_P(CliRefusals, RefusedBeforeAnyFile)
{
    const std::string name = std::string("hsolve_") + GetParam().name;
    const std::map<std::string, std::string> folder = {{"input.txt", system2},
                                                       {"output.txt", "old\n"}};
    struct refusal {
        std::vector<std::string> args;
        std::string why;
    };
    const refusal refusals[] = {
        {{"--hlep"}, "unrecognized option '--hlep'"},
        {{"--helpx"}, "unrecognized option '--helpx'"},
        {{"--threads=2", "--verbose", "input.txt"}, "unrecognized option '--verbose'"},
        {{"--threads=abc"}, "invalid thread count 'abc' (0 to 1024)"},
        {{"--threads=-1"}, "invalid thread count '-1' (0 to 1024)"},
        {{"--threads="}, "invalid thread count '' (0 to 1024)"},
        {{"--threads=2x", "-l"}, "invalid thread count '2x' (0 to 1024)"},
        {{"--threads= 2"}, "invalid thread count ' 2' (0 to 1024)"},
        {{"--threads=1025"}, "invalid thread count '1025' (0 to 1024)"},
        {{"--threads"}, "option '--threads' requires a count, as in '--threads=2'"},
        // Quoted as a shell would read them back: nothing reaches the terminal raw.
        {{"--x y"}, "unrecognized option '--x y'"},
        {{"--x\n\x1b[2J"}, "unrecognized option '--x'$'\\n\\033''[2J'"},
        {{"--threads=\t"}, "invalid thread count $'\\t' (0 to 1024)"},
        {{"--digits=0"}, "invalid digit count '0' (1 to 17)"},
        {{"--digits=18", "input.txt"}, "invalid digit count '18' (1 to 17)"},
        {{"--digits="}, "invalid digit count '' (1 to 17)"},
        {{"--digits=1.5"}, "invalid digit count '1.5' (1 to 17)"},
        {{"--digits=+5"}, "invalid digit count '+5' (1 to 17)"},
        {{"--report", "--digits=x", "-l"}, "invalid digit count 'x' (1 to 17)"},
        {{"--digits"}, "option '--digits' requires a count, as in '--digits=17'"},
        {{"--method=fast", "input.txt"}, "invalid method 'fast' (explicit or blocked)"},
        {{"--method="}, "invalid method '' (explicit or blocked)"},
        {{"--method=Blocked"}, "invalid method 'Blocked' (explicit or blocked)"},
        {{"--method"}, "option '--method' requires a name, as in '--method=blocked'"},
        // A single "-" in the system file's place: taken as a name, it would
        // leave input.txt to be emptied as the solution file.
        {{"-h", "input.txt"}, "unrecognized option '-h' (a file of that name: './-h')"},
        {{"-v", "input.txt", "output.txt"}, "unrecognized option '-v' (a file of that name: './-v')"},
        {{"-t2", "input.txt"}, "unrecognized option '-t2' (a file of that name: './-t2')"},
        {{"-lx", "input.txt"}, "unrecognized option '-lx' (a file of that name: './-lx')"},
        {{"-L", "input.txt"}, "unrecognized option '-L' (a file of that name: './-L')"},
        {{"-l=x"}, "unrecognized option '-l=x' (a file of that name: './-l=x')"},
        {{"--threads=2", "--report", "-h", "input.txt"},
         "unrecognized option '-h' (a file of that name: './-h')"},
        {{"--fail", "-x", "input.txt"}, "unrecognized option '-x' (a file of that name: './-x')"},
        {{"-\x1b[2J", "input.txt"},
         "unrecognized option '-'$'\\033''[2J' (a file of that name: './-'$'\\033''[2J')"},
    };
    for (const refusal& r : refusals) {
        temp_dir dir;
        for (const auto& [file, bytes] : folder)
            write_file(dir / file, bytes);
        const run_result run_ = run(GetParam().path, r.args, "", dir.path, 60, 0, stderr_to::pipe);
        EXPECT_EQ(run_.status, 255) << r.args[0];
        EXPECT_EQ(run_.console, "") << r.args[0];
        EXPECT_EQ(run_.errors, name + ": " + r.why + "\nTry '" + name + " --help'.\n");
        EXPECT_EQ(all_files(dir.path), folder) << r.args[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliRefusals, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// --help and --version print to standard output, exit 0, and open,
// create or empty no file, whatever follows them.
class CliHelp : public ::testing::TestWithParam<program> {};

TEST_P(CliHelp, PrintsAndTouchesNoFile)
{
    const std::string name = std::string("hsolve_") + GetParam().name;
    const std::map<std::string, std::string> folder = {{"input.txt", system2},
                                                       {"output.txt", "old\n"}};
    struct ask_for {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    };
    const ask_for asks[] = {
        {{"--help"}, {"Usage: " + name + " [OPTION]... [SYSTEM [SOLUTION]]\n", name + " -l ",
                      "Program was finished unsuccessfully!", "255", "hsolve_rows", "hsolve_flat"}},
        {{"--help", "sys.txt", "sol.txt"}, {"Usage: " + name}},
        {{"--version"}, {name + " 1."}},
        {{"--version", "-l"}, {name + " 1."}},
        {{"--threads=2", "--help"}, {"Usage: " + name, "--threads=N", "--digits=N"}},
        {{"--digits=17", "--version"}, {name + " 1."}},
        {{"--threads=0", "--version", "sys.txt"}, {name + " 1."}},
    };
    for (const ask_for& a : asks) {
        temp_dir dir;
        for (const auto& [file, bytes] : folder)
            write_file(dir / file, bytes);
        run_result r = run(GetParam().path, a.args, "", dir.path);
        EXPECT_EQ(r.status, 0) << a.args[0];
        for (const std::string& text : a.shown)
            EXPECT_NE(r.console.find(text), std::string::npos) << a.args[0] << " lacks " << text;
        EXPECT_EQ(all_files(dir.path), folder) << a.args[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliHelp, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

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
        EXPECT_EQ(def.errors, std::string("hsolve_") + p.name + ": input.txt: order 2000 needs 96 MB\n");
        const run_result blocked = run(p.path, {"--method=blocked"}, "", dir.path, 60, 64ull << 20, stderr_to::pipe);
        EXPECT_EQ(blocked.errors, std::string("hsolve_") + p.name +
                                      ": input.txt: row 1, coefficient 4 at line 3, column 1: end of file\n");
        write_file(dir / "input.txt", "50000\n1 2 3\n");
        const run_result big = run(p.path, {"--method=blocked"}, "", dir.path, 60, 4000000ull << 10, stderr_to::pipe);
        EXPECT_EQ(big.errors, std::string("hsolve_") + p.name + ": input.txt: order 50000 needs 20 GB\n");
    }
}

}  // namespace

void PrintTo(const program& p, std::ostream* os) { *os << p.name; }
