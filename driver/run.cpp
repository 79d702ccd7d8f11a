// Console driver: settles the two file names, opens the files, runs the
// solver, reports the outcome and, in listing mode, echoes both files.
//
//   hsolve_xxx                      input.txt -> output.txt
//   hsolve_xxx SYSTEM [SOLUTION]    SYSTEM -> SOLUTION (default output.txt)
//   hsolve_xxx -l                   asks for both names, echoes both files
//   hsolve_xxx --help | --version   prints the usage or the version, and
//                                   touches no file
//
// Options (driver/options.h), such as --threads=N, come before these.
//
// Exit status: 0 once the solver has run, whatever its outcome; -1 when a
// file cannot be opened or an option is refused; 0 after --help and
// --version.
//
// Standard output, the files and the exit status are for scripts.  A person
// at a terminal is told more on standard error, and only when it is a
// terminal: the progress of a long run, and the reason for a failure.
// --report writes what the run did there, terminal or not.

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

#include "driver/options.h"
#include "driver/run.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/shell_quote.h"
#include "driver/solve_system.h"
#include "driver/terminal_line.h"
#include "driver/usage.h"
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

// A failure, for a person: the report when one was asked for, which holds
// it; otherwise "hsolve_rows: NAME: REASON" on standard error when it is a
// terminal.
void tell(const run_options& options, bool person, const run_facts& facts)
{
    if (options.report)
        write_report(facts);
    else if (person && !facts.failure.empty())
        std::fprintf(stderr, "%s: %s\n", program_name, facts.failure.c_str());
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

    const int first = options.first;
    if (argc > first) {
        if (!options.ended && std::strcmp(argv[first], "-l") == 0) {
            listing_mode = true;
        } else {
            input_name = argv[first];
            if (argc > first + 1)
                output_name = argv[first + 1];
        }
    }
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
        tell(options, person, facts);
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
        if (listing_mode)
            std::getchar();
        return -1;
    }

    // A solution that did not reach the file (a full disk, say) is not a
    // success: the write, the flush and the close must all succeed.
    solve_notes notes;
    notes.threads = options.threads;
    notes.digits = options.digits;
    if (person) {
        notes.progress = report_progress;
        notes.context = &progress;
        erase_line_on_signals();
    }
    solve_record record;
    if (options.report)
        notes.record = &record;
    const auto solve_start = std::chrono::steady_clock::now();
    int solved = solve_system(in, out, &notes);
    facts.solve_seconds = seconds_since(solve_start);
    erase_progress_line(progress);
    restore_signals();
    const auto close_start = std::chrono::steady_clock::now();
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    int write_error = written ? 0 : errno;
    if (std::fclose(out) != 0 && written) {
        written = false;
        write_error = errno;
    }
    facts.close_seconds = seconds_since(close_start);
    say(solved >= 0 && written ? "Program was finished successfully!\n"
                               : "Program was finished unsuccessfully!\n");
    if (solved < 0)
        facts.failure = named(input_name, notes.reason);
    else if (!written)
        facts.failure = named(output_name, std::string("the solution could not be written: ") +
                                               std::strerror(write_error));
    facts.record = &record;
    facts.system = in;
    tell(options, person, facts);
    std::fclose(in);

    if (!listing_mode)
        return 0;
    std::FILE* system = std::fopen(input_name.c_str(), "r");
    std::FILE* solution = std::fopen(output_name.c_str(), "r");
    echo_file("Input File:\n", system);
    echo_file("Output File:\n", solution);
    if (system)
        std::fclose(system);
    if (solution)
        std::fclose(solution);
    std::getchar();
    return 0;
}
