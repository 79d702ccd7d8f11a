// Options: the arguments that come before the described ones and begin
// with "--".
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
//   --              end of the options: what follows are the described
//                   arguments, even when they begin with "-"
//
// The first argument that does not begin with "--" ends the options too;
// "-l" keeps its described meaning there.  An argument in option position
// that begins with "--" and is no option is refused before any file is
// touched.
#pragma once

#include <string>

enum class option_action {
    run,      // go on with the described arguments
    help,     // print the usage and exit 0
    version,  // print the version and exit 0
    refuse,   // print `refusal` and how to get help, exit 255
};

struct run_options {
    option_action action = option_action::run;
    unsigned threads = 1;  // worker threads of the reduction, at least 1
    int first = 1;         // argv index of the first described argument
    bool ended = false;    // "--" came before it: "-l" there is a file name
    bool report = false;   // --report
    int digits = 6;        // significant digits of the solution file
    bool fail = false;     // --fail
    std::string refusal;   // why, for option_action::refuse
};

// The most threads --threads accepts.
inline constexpr unsigned most_threads = 1024;

// The most digits --digits accepts: 17 write every double so that it
// reads back as the same double.
inline constexpr unsigned most_digits = 17;

run_options parse_options(int argc, char** argv);
