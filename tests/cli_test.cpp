// The table of command lines: the programs as a user runs them, a fresh
// folder, arguments, standard input; then the console text, the exit
// status, every file left behind and every line on standard error.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cli_texts.h"
#include "programs.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_texts;

namespace {

const std::string third = "1\n3 1\n";  // 3 x = 1
// Listing mode prints both prompts with no newline after either, so each listing case's console
// begins with this text, followed by the outcome line and then the echo.
const std::string ask = "Input name of Input File:Input name of Output File:";

// The console tail of a listing-mode run, built from the system and solution as echoed. For
// example, echo("1 3 1 ", "0.333333 ") gives "Input File:\n1 3 1 \nOutput File:\n0.333333 \n". A
// degenerate or failed run passes "" as the solution, leaving an empty line under the second
// header.
std::string echo(const std::string& system, const std::string& solution)
{
    // A failed read echoes only what was read before the failure, so listing_failed_read passes "2
    // 1 1 3 1 " and stops short of the bad coefficient.
    return "Input File:\n" + system + "\nOutput File:\n" + solution + "\n";
}

// Names longer than any fixed buffer, through two folders of 200
// characters.  A name cut at 255 characters would lead to `cut_*`, where a
// decoy system waits: a program that cut names would solve the wrong one.
const std::string dir_a = std::string(200, 'a');
// Each name is 200 a's, a slash, 200 letters and ".txt", 405 characters in all, so any cut at 255
// lands inside the file name.
const std::string long_in = dir_a + "/" + std::string(200, 'i') + ".txt";
const std::string long_out = dir_a + "/" + std::string(200, 'o') + ".txt";
// The first 255 characters: the 200 a's, the slash and 54 i's. This is a real name in the same
// folder, where the case puts the decoy.
const std::string cut_in = long_in.substr(0, 255);
// Likewise 54 o's, so a program that cut the solution name would overwrite this decoy, and the
// case's expected files would catch it.
const std::string cut_out = long_out.substr(0, 255);
// A different, solvable system. A program that read cut_in instead of long_in would write a
// different solution from solution2.
const std::string decoy = "1 4 8\n";

// Chooses how prepare creates an entry before the run.
enum class kind { file, symlink, hardlink, folder };

// One thing to place in the case's temporary folder; name is relative to that folder.
struct entry {
    std::string name;
    // A symlink's target is stored as given, so a relative one resolves from the link's folder; a
    // hard link's target is joined to the temporary folder and must already exist.
    std::string bytes;  // for a link: the name it points to
    // Cases that list only name and bytes get plain files.
    kind what = kind::file;
};

// One row of the table. Aggregate initialization fills the fields in declaration order, so rows
// may stop after after and take the defaults for the rest.
struct cli_case {
    const char* name;
    std::vector<std::string> args;
    // Fed to the program's standard input; listing cases put the typed names here, one per line or
    // on one line.
    std::string input;                        // standard input
    std::vector<entry> before;                // the folder before the run
    // The exact standard output expected, compared whole, byte for byte.
    std::string console;
    // Without --fail, a run that reads, solves or writes badly still ends with 0; only a file that
    // cannot be opened, or a refusal, gives 255.
    int status;
    // Compared with every file in the folder after the run, so files kept from before must be
    // listed again, and any extra file fails the case.
    std::map<std::string, std::string> after;  // every file after the run
    // Set for cases that write to /dev/full; Run skips them where that device cannot be opened for
    // writing.
    bool needs_dev_full = false;
    // Standard error, in a pipe here: with --report, lines the report holds;
    // without it, all it holds, line by line, each after "PROGRAM: " (a
    // line given as "TEXT..." begins with TEXT).
    std::vector<std::string> errors = {};
};

// Every row runs once for each program, through the Combine in the instantiation at the end.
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
    // which CliRefusals refuses) or with a typographic dash is written as a
    // path or after "--"; a second one names the solution file, whatever it
    // looks like (but for an option, which is one wherever it stands).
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
    {"dash_v_second_is_a_name", {"sys.txt", "-v"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"-v", solution2}}, false,
     {"'-v' is taken as the solution file's name; options begin with --"}},
    {"dash_l_second_is_a_name", {"sys.txt", "-l"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"-l", solution2}}, false,
     {"'-l' is taken as the solution file's name; -l comes first"}},
    {"listing_then_dash_h", {"-l", "-h"}, "-h\nsol.txt\n", {{"-h", system2}},
     ask + ok + echo("2 1 1 3 1 -1 1 ", "2 1 "), 0, {{"-h", system2}, {"sol.txt", solution2}},
     false, {"'-h' after -l is ignored; options begin with --"}},
    {"en_dash_after_double_dash_is_a_name", {"--", "\u2013h"}, "", {{"\u2013h", system2}}, ok, 0,
     {{"\u2013h", system2}, {"output.txt", solution2}}},
    {"em_dash_second_is_a_name", {"sys.txt", "\u2014threads=2"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"\u2014threads=2", solution2}}, false,
     {"'\u2014threads=2' is taken as the solution file's name; its first character is an em dash (U+2014), "
      "not '-'"}},
    {"en_dash_after_the_names", {"sys.txt", "sol.txt", "\u2013\u2013report"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"sol.txt", solution2}}, false,
     {"'\u2013\u2013report' after the file names is ignored; its first character is an en dash (U+2013), "
      "not '-'"}},
    {"dash_after_double_dash_is_ignored_silently", {"--", "sys.txt", "sol.txt", "-v"}, "", {{"sys.txt", system2}},
     ok, 0, {{"sys.txt", system2}, {"sol.txt", solution2}}},

    // Options combine with every form, wherever they stand; "--" ends them.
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
    // Options after the file names count as well; other names after them
    // are ignored silently (further_arguments_ignored), and ones that look
    // like options with a warning.
    {"options_after_the_names", {"sys.txt", "sol.txt", "--threads=2", "x.txt", "--report", "-l", "-h"}, "",
     {{"sys.txt", system2}}, ok, 0, {{"sys.txt", system2}, {"sol.txt", solution2}}, false,
     {report_line("outcome", "solved"),
      report_line("shared by", "1 thread of 2 asked: the system is too small to share"),
      "'-l' after the file names is ignored; -l comes first\n",
      "'-h' after the file names is ignored; options begin with --\n"}},
    {"digits_after_the_names", {"sys.txt", "sol.txt", "--digits=17"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"sol.txt", "0.33333333333333331\n"}}},
    {"digits_between_the_names", {"sys.txt", "--digits=3", "sol.txt"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"sol.txt", "0.333\n"}}},
    {"digits_last_counts_wherever", {"--digits=17", "sys.txt", "--digits=3"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"output.txt", "0.333\n"}}},
    // Singular in exact arithmetic: degenerate by the default method,
    // solved (ill-conditioned) by the blocked one.
    {"method_after_the_names", {"big.txt", "out.txt", "--method=blocked"}, "", {{"big.txt", "2\n1 2 1\n2 4 1\n"}},
     ok, 0, {{"big.txt", "2\n1 2 1\n2 4 1\n"}, {"out.txt", "2.01407e+15\n-1.00704e+15\n"}}, false,
     {"the system is ill-conditioned (condition about 2.5e+16): the solution may have no correct digits"}},
    {"fail_after_the_name", {"sys.txt", "--fail"}, "", {{"sys.txt", singular}}, ok, 2,
     {{"sys.txt", singular}, {"output.txt", degenerate}}, false,
     {"sys.txt: degenerate: R(1,1) = 0, the first zero on the diagonal"}},
    {"option_after_double_dash_is_a_name", {"sys.txt", "--", "--digits=17"}, "", {{"sys.txt", third}}, ok, 0,
     {{"sys.txt", third}, {"--digits=17", "0.333333\n"}}},
    {"option_after_double_dash_names_the_solution", {"--", "sys.txt", "--report"}, "", {{"sys.txt", system2}}, ok, 0,
     {{"sys.txt", system2}, {"--report", solution2}}},
    {"option_then_double_dash_then_dash_l", {"sys.txt", "--digits=17", "--", "-l"}, "", {{"sys.txt", third}}, ok,
     0, {{"sys.txt", third}, {"-l", "0.33333333333333331\n"}}},
    {"options_after_listing", {"-l", "--report", "--digits=17"}, "sys.txt\nsol.txt\n", {{"sys.txt", third}},
     ask + ok + echo("1 3 1 ", "0.333333 "), 0, {{"sys.txt", third}, {"sol.txt", "0.33333333333333331\n"}},
     false, {report_line("outcome", "solved")}},
    {"option_after_a_name_is_an_option", {"sys.txt", "--threads=2"}, "", {{"sys.txt", system2}},
     ok, 0, {{"sys.txt", system2}, {"output.txt", solution2}}},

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

// Builds the folder a case starts from, in list order. This is why a hard link's target is listed
// before the link, as in same_file_hard_link.
void prepare(const temp_dir& dir, const std::vector<entry>& before)
{
    for (const entry& e : before) {
        const std::string path = dir / e.name;
        // Each kind maps to one filesystem call. A failure throws out of the test, so a case with
        // an impossible entry fails instead of running in a wrong folder.
        switch (e.what) {
        case kind::file:
            write_file(path, e.bytes);
            break;
        case kind::symlink:
            fs::create_symlink(e.bytes, path);
            break;
        case kind::hardlink:
            // The target is joined to the folder, so hard.txt with bytes "input.txt" becomes a
            // second name for the folder's own input.txt.
            fs::create_hard_link(dir / e.bytes, path);
            break;
        case kind::folder:
            // create_directories also makes any missing parent folders of the path.
            fs::create_directories(path);
            break;
        }
    }
}

// Found by googletest through argument-dependent lookup, so a failure message names the row
// instead of dumping the struct's bytes.
void PrintTo(const cli_case& c, std::ostream* os) { *os << c.name; }

// The parameter pairs a program with a row, so the same table checks each program.
class Cli : public ::testing::TestWithParam<std::tuple<program, cli_case>> {};

TEST_P(Cli, Run)
{
    // The tuple unpacks into the program to run and the row that says what it must do.
    const auto& [prog, c] = GetParam();
    // Skips, rather than fails, where /dev/full is missing or not writable, since the row's
    // expectations assume a device that is always full.
    if (c.needs_dev_full && access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    // A fresh folder for each row, so files left by one case cannot reach another.
    temp_dir dir;
    prepare(dir, c.before);

    // Standard error is a pipe here: what a person is told reaches it all the same.
    run_result r = run(prog.path, c.args, c.input, dir.path, 60, 0, stderr_to::pipe);

    // All three checks are EXPECTs, so a single run reports a wrong console, status and folder
    // together.
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(all_files(dir.path), c.after);
    // Every line the program writes on standard error starts with its own name, e.g. "hsolve_"
    // plus the program's name and ": ".
    const std::string prefix = std::string("hsolve_") + prog.name + ": ";
    // --report among the options, wherever it stands before "--".
    bool report = false;
    // The scan stops at "--", so a "--report" after it is a file name, as in
    // option_after_double_dash_names_the_solution. Before "--" it counts wherever it stands, even
    // after the file names.
    for (std::size_t i = 0; i < c.args.size() && c.args[i] != "--"; ++i)
        report = report || c.args[i] == "--report";
    // The report holds timings and rates that vary from run to run, so each listed line need only
    // appear somewhere in standard error, not match whole.
    if (report) {
        // This check sits outside the sanitizer guard, so it still runs when sanitizer warnings
        // share the stream.
        for (const std::string& line : c.errors)
            EXPECT_NE(r.errors.find(line), std::string::npos) << "lacks " << line << " in\n" << r.errors;
    }
#ifndef HSOLVE_SANITIZED  // the sanitizers write their own warnings there
    // Under the sanitizers only the presence check above runs, since their own warnings may come
    // first.
    if (report) {
        // The report first, but for the lines on the arguments, told before
        // the run (given whole, with their newline, in the case).
        std::size_t at = 0;
        // Rows whose text ends in a newline are whole warnings about the arguments. Each one that
        // sits, with the prefix, right at `at` is consumed and moves `at` past it. In
        // options_after_the_names, the '-l' and then '-h' warnings are consumed in order, and the
        // report lines match nowhere at `at`.
        for (const std::string& line : c.errors)
            if (line.ends_with('\n') && r.errors.compare(at, prefix.size() + line.size(), prefix + line) == 0)
                at += prefix.size() + line.size();
        // The first report header must begin just where the warnings end; with no warnings, at is
        // 0 and standard error must open with the report.
        EXPECT_EQ(r.errors.find(prefix + "report on "), at) << r.errors;
    } else {
        // Splits standard error at each newline, dropping the newline; a final newline makes no
        // empty last line, since the loop stops at the end of the text.
        std::vector<std::string> lines;
        for (std::size_t from = 0, end; from < r.errors.size(); from = end + 1) {
            end = r.errors.find('\n', from);
            lines.push_back(r.errors.substr(from, end - from));
        }
        // ASSERT rather than EXPECT, so the loop below never indexes past c.errors; a row with no
        // errors demands an empty standard error.
        ASSERT_EQ(lines.size(), c.errors.size()) << r.errors;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& want = c.errors[i];
            // A row ending in "..." fixes only how the line starts, as in order_huge_short_file,
            // whose wording after the name is not pinned here.
            if (want.ends_with("...")) {
                // rfind with start 0 can only match at position 0, so comparing its result with 0
                // tests that the line starts with the prefix and the row's text.
                EXPECT_EQ(lines[i].rfind(prefix + want.substr(0, want.size() - 3), 0), 0u) << lines[i];
            } else {
                // Any other row must match its line exactly, with the program's prefix added.
                EXPECT_EQ(lines[i], prefix + want);
            }
        }
    }
#endif
}

// Runs the whole table against each program, one test per program and row.
INSTANTIATE_TEST_SUITE_P(
    Table, Cli, ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(cases)),
    [](const auto& info) {
        // Names read "<program>_<row>". googletest accepts only letters, digits and underscores
        // here, which is why row names use underscores.
        return std::string(std::get<0>(info.param).name) + "_" +
               std::get<1>(info.param).name;
    });

}  // namespace
