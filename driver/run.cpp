// Console driver: settles the two file names, opens the files, runs the
// solver, reports the outcome and, in listing mode, echoes both files.
//
//   hsolve_xxx                      input.txt -> output.txt
//   hsolve_xxx SYSTEM [SOLUTION]    SYSTEM -> SOLUTION (default output.txt)
//   hsolve_xxx -l                   asks for both names, echoes both files
//   hsolve_xxx --help | --version   prints the usage or the version, and
//                                   touches no file
//
// Options (driver/options.h), such as --threads=N, may stand anywhere
// among these, before an argument "--".
//
// Exit status: 0 once the solver has run, whatever its outcome; -1 when a
// file cannot be opened or an option is refused; 0 after --help and
// --version.  With --fail the status tells the outcome: 0 solved, 1 failed
// (read, storage, write), 2 degenerate, 3 solved but x holds inf or NaN
// from a finite system, and -1 as before.
//
// Standard output, the files and the exit status are for scripts.  Standard
// error is for a person: the reason for a failure, the degeneracy of a
// system, the warning for an ill-conditioned one and for arguments that
// look like options but are taken as a file name or ignored, whatever
// standard error is; the progress of a long run only when it is a
// terminal; and --report's report when asked for.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/accuracy.h"
#include "driver/options.h"
#include "driver/process_start.h"
#include "driver/run.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/shell_quote.h"
#include "driver/signal_end.h"
#include "driver/solution_file.h"
#include "driver/solve_system.h"
#include "driver/terminal_line.h"
#include "driver/usage.h"
#include "plan/finish.h"
#include "plan/words.h"
#include "sysfile/sysfile.h"

namespace {

bool listing_mode = false;

// Console text is on the console when this returns, so a prompt is visible
// before the read that waits for the answer.
void say(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Reads one whitespace-delimited word from standard input the way "%s"
// does (leading whitespace skipped, the delimiter after the word left
// unread), but of any length.  At end of input `word` keeps its value.
void read_word(std::string& word)
{
    int ch;
    do
        ch = std::getchar();
    while (ch != EOF && std::isspace(ch));
    if (ch == EOF)
        return;
    word.clear();
    while (ch != EOF && !std::isspace(ch)) {
        word += static_cast<char>(ch);
        ch = std::getchar();
    }
    if (ch != EOF)
        std::ungetc(ch, stdin);
}

// Opening the solution file for writing would empty the system file if
// both names lead to one regular file (the same name, a symbolic or a hard
// link): that pair is refused before anything is opened for writing.
bool same_regular_file(const std::string& input, const std::string& output)
{
    std::error_code ec;
    return std::filesystem::equivalent(input, output, ec) &&
           std::filesystem::is_regular_file(input, ec);
}

// A failure in words, "NAME: REASON", the name quoted where it needs it.
std::string named(const std::string& name, const std::string& reason)
{
    return shell_quoted(name) + ": " + reason;
}

// One line for a person on standard error: "hsolve_rows: TEXT".
void tell(const std::string& text)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program_name, text.c_str());
}

// What the run says on standard error once it has ended: the report when
// one was asked for, which holds the reason for a failure and the
// degeneracy; otherwise the reason, or the degeneracy, in one line.  Then
// the warning for a solution that may have fewer correct digits than the
// file shows: from the cancellations that the sweep recorded, and the
// residual where the report measured it (reading the system again for the
// residual on every run would cost up to a tenth of a run of order 100).
void tell_outcome(const run_options& options, run_facts& facts)
{
    const solve_record* r = facts.record;
    if (options.report && r && r->x)
        measure_residual(facts);
    if (options.report)
        write_report(facts);
    else if (!facts.failure.empty())
        tell(facts.failure);
    else if (r && !r->x && r->order > 0 && r->first_zero < r->order)
        tell(shell_quoted(facts.system_name) + ": " + degeneracy_text(*r));
    if (r && r->x && facts.failure.empty() && plan::judged(*r)) {
        const householder::expected_accuracy accuracy =
            solution_accuracy(*r, options.report ? &facts.measured : nullptr);
        if (const std::string warning = plan::accuracy_warning(accuracy, r->condition.value, printed_digits); !warning.empty())
            tell(warning);
    }
}

// How a run that reached the solver ended: out of range where x holds inf
// or NaN that the system did not.
enum class outcome { solved, degenerate, failed, out_of_range };

// The exit status: 0 whatever the outcome, unless --fail asks it to tell.
int exit_status(const run_options& options, outcome o)
{
    if (!options.fail)
        return 0;
    switch (o) {
    case outcome::solved:
        return 0;
    case outcome::failed:
        return 1;
    case outcome::degenerate:
        return 2;
    case outcome::out_of_range:
        return 3;
    }
    return 1;
}

// Described arguments after the ones used are ignored, and a second one is
// the solution file's name, whatever it looks like.  One that looks like
// an option (it begins with "-" and is not "-" alone, or with a
// typographic dash), and did not come after "--", was surely meant as
// one: a person is told what became of it, and why it is no option.  So
// is a second argument "-", which names a file so called, not standard
// output, where the console lines go.  Other file names are ignored
// silently, as described.
void tell_late_arguments(const run_options& options, bool listing)
{
    const std::vector<described_argument>& described = options.described;
    const auto meant_as_option = [](const described_argument& a) {
        return !a.named && looks_like_option(a.text);
    };
    if (!listing && described.size() > 1) {
        const described_argument& second = described[1];
        if (meant_as_option(second))
            tell(shell_quoted(second.text, true) + " is taken as the solution file's name; " +
                 why_no_option(second.text));
        else if (std::strcmp(second.text, "-") == 0)
            tell("'-' is taken as the solution file's name: a file so named, not standard output");
    }
    const char* after = listing ? " after -l is ignored; " : " after the file names is ignored; ";
    for (std::size_t i = listing ? 1 : 2; i < described.size(); ++i)
        if (meant_as_option(described[i]))
            tell(shell_quoted(described[i].text, true) + after + why_no_option(described[i].text));
}

// The system file opened for reading, or null with errno set.  A folder
// opens, but cannot be read as a file: it is refused here, as a file that
// cannot be opened, with "Is a directory".
std::FILE* open_system(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "r");
    struct stat st;
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// A file that could not be opened again echoes as an empty line.
void echo_file(const char* header, std::FILE* f)
{
    say(header);
    if (f)
        sysfile::echo_numbers(f, stdout);
    say("\n");
}

}  // namespace

int run_driver(int argc, char** argv)
{
    // Before anything is opened: no file may become standard output or
    // standard error.
    if (!prepare_process()) {
        std::fprintf(stderr, "%s: /dev/null: %s\n", program_name, std::strerror(errno));
        return -1;
    }
    std::string input_name = "input.txt";
    std::string output_name = "output.txt";
    const bool person = isatty(STDERR_FILENO);
    progress_line progress = start_progress_line();

    // Options are settled before any file is touched: asking for help, or
    // mistyping an option, must not empty a file named like it.
    const run_options options = parse_options(argc, argv);
    switch (options.action) {
    case option_action::help:
        print_usage();
        return 0;
    case option_action::version:
        print_version();
        return 0;
    case option_action::refuse:
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_name,
                     options.refusal.c_str(), program_name);
        return -1;
    case option_action::run:
        break;
    }

    const std::vector<described_argument>& described = options.described;
    if (!described.empty()) {
        if (!described[0].named && std::strcmp(described[0].text, "-l") == 0) {
            listing_mode = true;
        } else {
            input_name = described[0].text;
            if (described.size() > 1)
                output_name = described[1].text;
        }
    }
    tell_late_arguments(options, listing_mode);
    if (listing_mode) {
        say("Input name of Input File:");
        read_word(input_name);
        say("Input name of Output File:");
        read_word(output_name);
    }

    run_facts facts;
    facts.system_name = input_name;
    std::FILE* in = open_system(input_name);
    const int in_error = errno;
    if (in)
        fstat(fileno(in), &facts.opened);
    std::FILE* out = nullptr;
    std::string out_reason = "refusing to overwrite the system file";
    if (!same_regular_file(input_name, output_name)) {
        out = std::fopen(output_name.c_str(), "w");
        out_reason = std::strerror(errno);
    }
    if (!in || !out) {
        const std::string& name = in ? output_name : input_name;
        std::printf("Error: can't open file with name %s\n", name.c_str());
        std::fflush(stdout);
        facts.failure = named(name, in ? out_reason : std::strerror(in_error));
        tell_outcome(options, facts);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        if (listing_mode)
            std::getchar();
        return -1;
    }

    // The record is kept on every run: the warning reads the condition
    // estimate and the cost of the cancellations in it.
    solve_notes notes;
    notes.threads = options.threads;
    notes.digits = options.digits;
    notes.method = options.method;
    if (person) {
        notes.progress = report_progress;
        notes.context = &progress;
    }
    // A signal from here until the file is whole and closed empties it.
    end_run_on_signals(fileno(out), person);
    solve_record record;
    notes.record = &record;
    const auto solve_start = std::chrono::steady_clock::now();
    int solved = solve_system(in, out, &notes);
    facts.solve_seconds = seconds_since(solve_start);
    erase_progress_line(progress);
    // A solution that did not reach the file (a full disk, say) is not a
    // success, and leaves the file empty.
    const auto close_start = std::chrono::steady_clock::now();
    const int write_error = close_solution(out);
    restore_signals();
    facts.close_seconds = seconds_since(close_start);
    const bool written = write_error == 0;
    const outcome ended = solved < 0 || !written ? outcome::failed
                          : !record.x            ? outcome::degenerate
                          : record.out_of_range  ? outcome::out_of_range
                                                 : outcome::solved;
    say(ended == outcome::failed ? "Program was finished unsuccessfully!\n"
                                 : "Program was finished successfully!\n");
    if (solved < 0)
        facts.failure = named(input_name, notes.reason);
    else if (!written)
        facts.failure = named(output_name, std::string("the solution could not be written: ") +
                                               std::strerror(write_error));
    facts.record = &record;
    facts.threads_asked = options.threads;
    facts.system = in;
    tell_outcome(options, facts);
    std::fclose(in);

    if (listing_mode) {
        std::FILE* system = std::fopen(input_name.c_str(), "r");
        std::FILE* solution = std::fopen(output_name.c_str(), "r");
        echo_file("Input File:\n", system);
        echo_file("Output File:\n", solution);
        if (system)
            std::fclose(system);
        if (solution)
            std::fclose(solution);
        std::getchar();
    }
    return exit_status(options, ended);
}
