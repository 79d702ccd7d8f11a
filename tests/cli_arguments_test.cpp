// Arguments refused before any file is opened, created or emptied, and
// --help and --version, which touch no file.

#include <gtest/gtest.h>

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

// An argument that begins with "--" and is no option, wherever it stands
// before "--", is refused before any file is opened, created or emptied;
// and so is a first file name that is empty or surely a mistyped option.
class CliRefusals : public ::testing::TestWithParam<program> {};

// Each refusal runs in a fresh folder and must end with status 255, print nothing to standard
// output, write one exact reason with a hint to standard error, and leave the folder's files as
// they were.
TEST_P(CliRefusals, RefusedBeforeAnyFile)
{
    // This is the prefix the programs put on their messages, so it is built here rather than taken
    // from the path.
    const std::string name = std::string("hsolve_") + GetParam().name;
    // The folder is both the setup and the expected state afterwards. Because output.txt holds
    // "old\n", a solution file that was emptied or rewritten would differ in the comparison at the
    // end.
    const std::map<std::string, std::string> folder = {{"input.txt", system2},
                                                       {"output.txt", "old\n"}};
    // One case: the arguments, and the reason expected between "name: " and the newline on
    // standard error.
    struct refusal {
        std::vector<std::string> args;
        std::string why;
    };
    // The same mistake appears before and after file names and other valid options, so a refusal
    // that depended on position would fail here. Escapes such as '\\033' in an expected text are
    // the program's own quoting, compared as written.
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
        // Wherever they stand.
        {{"input.txt", "output.txt", "--verbose"}, "unrecognized option '--verbose'"},
        {{"input.txt", "--threads=x", "output.txt"}, "invalid thread count 'x' (0 to 1024)"},
        {{"-l", "--digits=0"}, "invalid digit count '0' (1 to 17)"},
        {{"input.txt", "--method"}, "option '--method' requires a name, as in '--method=blocked'"},
        // A dash of typeset text, pasted.
        {{"\u2013h", "input.txt"},
         "unrecognized option '\u2013h': its first character is an en dash (U+2013), not '-' "
         "(a file of that name: './\u2013h')"},
        {{"\u2014threads=2", "input.txt", "output.txt"},
         "unrecognized option '\u2014threads=2': its first character is an em dash (U+2014), not '-' "
         "(a file of that name: './\u2014threads=2')"},
        {{"--report", "\u2212v", "input.txt"},
         "unrecognized option '\u2212v': its first character is a minus sign (U+2212), not '-' "
         "(a file of that name: './\u2212v')"},
        {{"\u2013l"},
         "unrecognized option '\u2013l': its first character is an en dash (U+2013), not '-' "
         "(a file of that name: './\u2013l')"},
        // The empty argument names no file, not even after "--".
        {{"", "input.txt"}, "empty argument '' in the system file's place"},
        {{"--threads=2", "", "output.txt"}, "empty argument '' in the system file's place"},
        {{"--", "", "input.txt"}, "empty argument '' in the system file's place"},
    };
    // A new temp_dir per case keeps a file created by one run from being seen, or hidden, by the
    // next case's comparison.
    for (const refusal& r : refusals) {
        temp_dir dir;
        for (const auto& [file, bytes] : folder)
            write_file(dir / file, bytes);
        // Standard input is empty, 0 sets no address-space limit, and standard error is piped so
        // that run_.errors holds the message.
        const run_result run_ = run(GetParam().path, r.args, "", dir.path, 60, 0, stderr_to::pipe);
        // Every case has at least one argument, so r.args[0] is always valid and labels a failing
        // case.
        EXPECT_EQ(run_.status, 255) << r.args[0];
        EXPECT_EQ(run_.console, "") << r.args[0];
        // The whole of standard error is compared exactly. An extra line, such as a second
        // message, fails the case.
        EXPECT_EQ(run_.errors, name + ": " + r.why + "\nTry '" + name + " --help'.\n");
        // all_files is compared with the original map, which catches a file that was created,
        // removed or changed.
        EXPECT_EQ(all_files(dir.path), folder) << r.args[0];
    }
}

// One instance runs per entry in programs, and each is named after that program so a failure shows
// which one refused wrongly.
INSTANTIATE_TEST_SUITE_P(Programs, CliRefusals, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// --help and --version print to standard output, exit 0, and open,
// create or empty no file, whatever follows them.
class CliHelp : public ::testing::TestWithParam<program> {};

// Each request must exit 0, print its expected texts to standard output, and leave the folder
// unchanged, even when file names or other options come before or after it.
TEST_P(CliHelp, PrintsAndTouchesNoFile)
{
    const std::string name = std::string("hsolve_") + GetParam().name;
    // These are the same contents as in the refusal test, so a help or version run that emptied
    // output.txt would be caught.
    const std::map<std::string, std::string> folder = {{"input.txt", system2},
                                                       {"output.txt", "old\n"}};
    // One case: the arguments, and pieces of text that must each appear somewhere in standard
    // output.
    struct ask_for {
        std::vector<std::string> args;
        std::vector<std::string> shown;
    };
    // Only the first case checks the help text in depth: the usage line, an example with -l, the
    // failure message, status 255 and both program names. The other cases only check that help or
    // version was chosen.
    const ask_for asks[] = {
        {{"--help"}, {"Usage: " + name + " [OPTION]... [SYSTEM [SOLUTION]]\n", name + " -l ",
                      "Program was finished unsuccessfully!", "255", "hsolve_rows", "hsolve_flat"}},
        {{"--help", "sys.txt", "sol.txt"}, {"Usage: " + name}},
        {{"--version"}, {name + " 1."}},
        {{"--version", "-l"}, {name + " 1."}},
        {{"--threads=2", "--help"}, {"Usage: " + name, "--threads=N", "--digits=N"}},
        {{"--digits=17", "--version"}, {name + " 1."}},
        {{"--threads=0", "--version", "sys.txt"}, {name + " 1."}},
        // Wherever they stand.
        {{"input.txt", "--help"}, {"Usage: " + name}},
        {{"input.txt", "output.txt", "--version"}, {name + " 1."}},
        {{"-l", "--help"}, {"Usage: " + name}},
        {{"-h", "--version"}, {name + " 1."}},
    };
    for (const ask_for& a : asks) {
        temp_dir dir;
        for (const auto& [file, bytes] : folder)
            write_file(dir / file, bytes);
        // Standard error is not piped here, so only the status and standard output are checked.
        run_result r = run(GetParam().path, a.args, "", dir.path);
        EXPECT_EQ(r.status, 0) << a.args[0];
        // Each expected text is found by substring search. Their order and any other output are
        // not checked.
        for (const std::string& text : a.shown)
            EXPECT_NE(r.console.find(text), std::string::npos) << a.args[0] << " lacks " << text;
        // If a file was created, changed or emptied, the folder no longer equals the map written
        // before the run.
        EXPECT_EQ(all_files(dir.path), folder) << a.args[0];
    }
}

// This is instantiated per program, as the refusal suite is, with the program's name as the test
// name.
INSTANTIATE_TEST_SUITE_P(Programs, CliHelp, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
