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
//   --method=NAME   how A is reduced: explicit (each column's reflection an
//                   explicit matrix, the default) or blocked (panels of
//                   reflections applied by matrix products)
//   --              end of the options: what follows are the described
//                   arguments, even when they begin with "-"
//
// The first argument that does not begin with "--" ends the options too;
// "-l" keeps its described meaning there.  An argument in option position
// that begins with "--" and is no option is refused before any file is
// touched, and so is a first described argument that begins with a single
// "-" and is neither "-l" nor "-" alone (-h, -v, -t2, -lx): taken as the
// system file, it would leave the real one to be emptied as the solution
// file.  A file whose name begins with "-" is named after "--", or as
// "./-h".
#pragma once

#include <string>

#include "householder/system.h"
#include "sysfile/number_text.h"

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
