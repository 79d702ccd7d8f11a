// Options: the arguments that begin with "--", wherever they stand among
// the described ones.
//
//   --report        after the run, write what it did to standard error
//   --fail          let the exit status tell the outcome: 0 solved, 1 failed,
//                   2 degenerate (255 a file that cannot be opened, as always)
//   --help          print the usage
//   --version       print the name and version
//   --threads=N     share the reduction among N threads (0: one per core
//                   the process may run on); without it, one
//   --digits=N      write the solution with N significant digits (1 to
//                   17); without it, 6
//   --method=NAME   how A is reduced: explicit (each column's reflection an
//                   explicit matrix, the default) or blocked (panels of
//                   reflections applied by matrix products)
//   --              end of the options: every argument after it is a
//                   described one, even when it begins with "-"
//
// The other arguments are the described ones, in their order: the file
// names, or "-l" as the first of them (only there, and not after "--",
// which makes it a name).  An argument before any "--" that begins with
// "--" and is no option is refused before any file is touched, wherever it
// stands.  So is a first described argument that, taken as the system
// file's name, could only fail to open and leave the real system file,
// named next, to be emptied as the solution file: the empty argument,
// which names no file; and, unless "--" came before it, one that begins
// with a single "-" and is neither "-l" nor "-" alone (-h, -v, -t2, -lx),
// or with a typographic dash (an en or em dash, a minus sign: "–h",
// "—threads=2", pasted from typeset text).  A file whose name begins with
// "-" is named after "--", or as "./-h".
#pragma once

#include <string>
#include <vector>

#include "householder/system.h"
#include "sysfile/number_text.h"

enum class option_action {
    run,      // go on with the described arguments
    help,     // print the usage and exit 0
    version,  // print the version and exit 0
    refuse,   // print `refusal` and how to get help, exit 255
};

// One of the described arguments.
struct described_argument {
    const char* text;
    bool named;  // it came after "--": a name, whatever it looks like
};

struct run_options {
    option_action action = option_action::run;
    unsigned threads = 1;  // worker threads of the reduction, at least 1
    std::vector<described_argument> described;  // in their order
    bool report = false;   // --report
    int digits = sysfile::default_digits;  // significant digits of the solution file
    bool fail = false;     // --fail
    householder::solve_method method = householder::solve_method::explicit_matrix;
    std::string refusal;   // why, for option_action::refuse
};

// The most threads --threads accepts.
inline constexpr unsigned most_threads = 1024;

// The most digits --digits accepts: 17 write every double so that it
// reads back as the same double.
inline constexpr unsigned most_digits = 17;

run_options parse_options(int argc, char** argv);

// Whether a described argument looks like an option that is none: it
// begins with "-" and is not "-" alone, or with a typographic dash.
bool looks_like_option(const char* arg);

// Why such an argument is no option, for a person: "options begin with
// --", "-l comes first", or which dash it begins with.
std::string why_no_option(const char* arg);
