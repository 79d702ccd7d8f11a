// What a person is told on standard error: the progress of a long run, at
// a terminal only; the reason for a failure and the degeneracy of a
// system, at a terminal and in a pipe alike.  Standard output stays what it
// is for scripts.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"
#include "support.h"
#include "systems.h"

using namespace testing_support;

namespace {

const std::string ok = "Program was finished successfully!\n";
const std::string failed = "Program was finished unsuccessfully!\n";

class Terminal : public ::testing::TestWithParam<program> {
protected:
    std::string name() const { return std::string("hsolve_") + GetParam().name; }
};

// A dense system that takes a few seconds, as big.txt in `dir`.
void write_long_system(const temp_dir& dir)
{
#ifdef HSOLVE_SANITIZED
    constexpr std::size_t order = 400;  // some ten seconds under the sanitizers
#else
    constexpr std::size_t order = 650;  // a few seconds
#endif
    write_file(dir / "big.txt", systems::system_text(systems::random_dominant(order, 1)));
}

// What standard error showed between carriage returns: each drawing of
// the line, and the blanks that erased it.
std::vector<std::string> drawings(const std::string& errors)
{
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = errors.find('\r', from)) != std::string::npos; from = at + 1)
        if (at > from)
            parts.push_back(errors.substr(from, at - from));
    return parts;
}

bool blank(const std::string& text)
{
    return text.find_first_not_of(' ') == std::string::npos;
}

// A dense system that takes a few seconds: the line shows once the run has
// lasted a second, is drawn over itself, and is erased at the end.
TEST_P(Terminal, ProgressOnLongRunsOnly)
{
    temp_dir dir;
    write_long_system(dir);
    write_file(dir / "small.txt", "2\n1 1 3\n1 -1 1\n");

    const run_result r = run(GetParam().path, {"big.txt", "big_out.txt"}, "", dir.path, 600, 0,
                             stderr_to::terminal);
    EXPECT_EQ(r.console, ok);
    const std::string prefix = std::string("\r").append(name()).append(": solving, ");
    ASSERT_NE(r.errors.find(prefix), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find("% done, 0:0"), std::string::npos) << r.errors;
    EXPECT_NE(r.errors.find(" elapsed, about "), std::string::npos) << r.errors;
    // Erased: blanks over the last line, and the cursor back at its start.
    const std::size_t last = r.errors.rfind('\r', r.errors.size() - 2);
    EXPECT_EQ(r.errors.back(), '\r');
    EXPECT_EQ(r.errors.substr(last + 1, r.errors.size() - last - 2).find_first_not_of(' '),
              std::string::npos);

    // The same run into a pipe shows no progress, and writes the same solution.
    const run_result piped = run(GetParam().path, {"big.txt", "piped_out.txt"}, "", dir.path, 600,
                                 0, stderr_to::pipe);
    EXPECT_EQ(piped.console, ok);
    EXPECT_EQ(piped.errors, "");
    EXPECT_EQ(read_file(dir / "piped_out.txt"), read_file(dir / "big_out.txt"));

    // A short run shows no line at all.
    const run_result quick = run(GetParam().path, {"small.txt", "small_out.txt"}, "", dir.path, 60,
                                 0, stderr_to::terminal);
    EXPECT_EQ(quick.console, ok);
    EXPECT_EQ(quick.errors, "");
}

// A run ended by SIGINT, SIGTERM or SIGHUP erases its line, with the two
// columns after it where the terminal echoes "^C", then ends as the signal
// ends it, which its exit status shows.  The solution file stays empty, as
// it was emptied when opened.
TEST_P(Terminal, SignalErasesTheLine)
{
    temp_dir dir;
    write_long_system(dir);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        write_file(dir / "out.txt", "old\n");
        const run_result r = run(GetParam().path, {"big.txt", "out.txt"}, "", dir.path, 600, 0,
                                 stderr_to::terminal, {.signal = signal, .signal_after = "% done"});
        EXPECT_EQ(r.status, 128 + signal);
        EXPECT_EQ(r.console, "");
        EXPECT_EQ(read_file(dir / "out.txt"), "");
        const std::vector<std::string> parts = drawings(r.errors);
        ASSERT_GE(parts.size(), 2u) << r.errors;
        const std::string& line = parts[parts.size() - 2];
        const std::string& erasure = parts.back();
        EXPECT_NE(line.find("% done"), std::string::npos) << r.errors;
        EXPECT_TRUE(blank(erasure)) << r.errors;
        EXPECT_GE(erasure.size(), line.size() + 2) << r.errors;
        EXPECT_EQ(r.errors.back(), '\r');
    }
}

// On a narrow terminal the line is shortened, never wrapped: every drawing
// and its erasure stays within the width, less the columns an echoed "^C"
// takes.
TEST_P(Terminal, NarrowTerminal)
{
    temp_dir dir;
    write_long_system(dir);
    struct narrow {
        unsigned short columns;
        int signal;         // ends the run after the first drawing, when set
        std::string shown;  // a drawing holds this
    };
    const narrow widths[] = {
        {30, 0, name() + ": "},  // the whole run: every redrawing and the erasure
        {12, SIGTERM, "%"},      // the percentage alone
    };
    for (const narrow& w : widths) {
        const run_result r =
            run(GetParam().path, {"big.txt", "out.txt"}, "", dir.path, 600, 0, stderr_to::terminal,
                {.columns = w.columns, .signal = w.signal, .signal_after = "%"});
        EXPECT_EQ(r.errors.find('\n'), std::string::npos) << r.errors;
        bool seen = false;
        for (const std::string& part : drawings(r.errors)) {
            EXPECT_LE(part.size(), w.columns - 3u) << w.columns << ": '" << part << "'";
            seen = seen || part.find(w.shown) != std::string::npos;
        }
        EXPECT_TRUE(seen) << w.columns << ": " << r.errors;
    }
}

struct reason_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes ("/" ending: a folder)
    std::string console;
    std::string reason;  // after "PROGRAM: "
};

const reason_case reason_cases[] = {
    {"missing_system", {"none.txt"}, {}, "Error: can't open file with name none.txt\n",
     "none.txt: No such file or directory"},
    {"solution_is_a_folder", {"sys.txt", "folder"}, {{"sys.txt", "1 2 4\n"}, {"folder/", ""}},
     "Error: can't open file with name folder\n", "folder: Is a directory"},
    {"same_file_twice", {"sys.txt", "./sys.txt"}, {{"sys.txt", "1 2 4\n"}},
     "Error: can't open file with name ./sys.txt\n",
     "./sys.txt: refusing to overwrite the system file"},
    {"system_is_a_folder", {"folder"}, {{"folder/", ""}},
     "Error: can't open file with name folder\n", "folder: Is a directory"},
    {"order_a_word", {"sys.txt"}, {{"sys.txt", "two\n1 1 3\n"}}, failed,
     "sys.txt: the order at line 1, column 1: 'two' is not a number"},
    {"byte_order_mark", {"sys.txt"}, {{"sys.txt", "\xef\xbb\xbf" "2\n1 1 3\n1 -1 1\n"}}, failed,
     "sys.txt: the order at line 1, column 1: '\\xef\\xbb\\xbf2' is not a number"},
    {"order_zero", {"sys.txt"}, {{"sys.txt", "0\n"}}, failed, "sys.txt: order 0 must be at least 1"},
    {"empty_file", {"sys.txt"}, {{"sys.txt", ""}}, failed,
     "sys.txt: the order at line 1, column 1: end of file"},
    {"decimal_comma", {"sys.txt"}, {{"sys.txt", "2\n1 1 3\n1 -1,5 1\n"}}, failed,
     "sys.txt: row 2, right-hand side at line 3, column 5: ',5' is not a number"},
    {"short_file", {"sys.txt"}, {{"sys.txt", "2\n1 1 3\n1 -1\n"}}, failed,
     "sys.txt: row 2, right-hand side at line 4, column 1: end of file"},
    {"long_word_cut", {"sys.txt"}, {{"sys.txt", "1 " + std::string(60, 'x') + " 2\n"}}, failed,
     "sys.txt: row 1, coefficient 1 at line 1, column 3: '" + std::string(40, 'x') +
         "...' is not a number"},
    {"order_beyond_memory", {"sys.txt"}, {{"sys.txt", "9223372036854775807 1\n"}}, failed,
     "sys.txt: order 9223372036854775807 needs more memory than can be addressed"},
    {"full_disk", {"sys.txt", "/dev/full"}, {{"sys.txt", "1 2 4\n"}}, failed,
     "/dev/full: the solution could not be written: No space left on device"},
    {"degenerate", {"sys.txt"}, {{"sys.txt", "3\n1 2 3 1\n2 4 6 2\n0 0 1 3\n"}}, ok,
     "sys.txt: degenerate: R(2,2) = 0, the first zero on the diagonal"},

    // Names are quoted on standard error as a shell would read them back, so
    // that none can move the cursor or end the line; standard output keeps
    // them as they are.
    {"name_with_newline_and_escape", {"new\nline\x1b[31m"}, {},
     "Error: can't open file with name new\nline\x1b[31m\n",
     "'new'$'\\n''line'$'\\033''[31m': No such file or directory"},
    {"name_with_blank_read", {"my sys.txt"}, {{"my sys.txt", "2\n1 1 3\n1 -1\n"}}, failed,
     "'my sys.txt': row 2, right-hand side at line 4, column 1: end of file"},
    {"name_with_quote", {"it's.txt"}, {}, "Error: can't open file with name it's.txt\n",
     "\"it's.txt\": No such file or directory"},
    {"name_with_both_quotes", {"'\"$x"}, {}, "Error: can't open file with name '\"$x\n",
     "\\''\"$x': No such file or directory"},
    {"name_in_utf8_kept", {"caf\xc3\xa9 \xe2\x82\xac"}, {},
     "Error: can't open file with name caf\xc3\xa9 \xe2\x82\xac\n",
     "'caf\xc3\xa9 \xe2\x82\xac': No such file or directory"},
    {"name_not_utf8", {"\xff\xc2\x9b.txt"}, {}, "Error: can't open file with name \xff\xc2\x9b.txt\n",
     "$'\\377\\302\\233''.txt': No such file or directory"},
    {"solution_name_quoted", {"sys.txt", "no dir/sol.txt"}, {{"sys.txt", "1 2 4\n"}},
     "Error: can't open file with name no dir/sol.txt\n", "'no dir/sol.txt': No such file or directory"},
};

void PrintTo(const reason_case& c, std::ostream* os) { *os << c.name; }

class Reasons : public ::testing::TestWithParam<std::tuple<program, reason_case, stderr_to>> {};

// One line that says why, whatever standard error is, and standard output
// as without it.
TEST_P(Reasons, OneLineOnStandardError)
{
    const auto& [prog, c, errors] = GetParam();
    if (c.args.size() > 1 && c.args[1] == "/dev/full" && access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    temp_dir dir;
    for (const auto& [file, bytes] : c.files) {
        if (file.back() == '/')
            std::filesystem::create_directory(dir / file);
        else
            write_file(dir / file, bytes);
    }
    const run_result r = run(prog.path, c.args, "", dir.path, 60, 0, errors);
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.errors, std::string("hsolve_") + prog.name + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Reasons,
    ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(reason_cases),
                       ::testing::Values(stderr_to::terminal, stderr_to::pipe)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
               (std::get<2>(info.param) == stderr_to::pipe ? "_pipe" : "_terminal");
    });

// Storage beyond the address space: the order and what it needs.
TEST_P(Terminal, StorageReason)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper needs more address space than the limit";
    temp_dir dir;
    write_file(dir / "big.txt", systems::system_text(systems::random_dominant(2000, 2)));
    const run_result r = run(GetParam().path, {"big.txt"}, "", dir.path, 60, 64ull << 20,
                             stderr_to::terminal);
    EXPECT_EQ(r.console, failed);
    EXPECT_EQ(r.errors, name() + ": big.txt: order 2000 needs 97.4 MB\n");
}

// A file the program may not read: only where permissions hold (not as root).
TEST_P(Terminal, PermissionDenied)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    temp_dir dir;
    write_file(dir / "sys.txt", "1 2 4\n");
    std::filesystem::permissions(dir / "sys.txt", std::filesystem::perms::none);
    const run_result r = run(GetParam().path, {"sys.txt"}, "", dir.path, 60, 0, stderr_to::terminal);
    EXPECT_EQ(r.console, "Error: can't open file with name sys.txt\n");
    EXPECT_EQ(r.errors, name() + ": sys.txt: Permission denied\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, Terminal, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
