/*
 * Prints the help text and the version line to standard output. print_usage builds its three
 * example command lines from program_name, and ends the text with program_storage;
 * flat/program.cpp defines both for hsolve_flat. The limits quoted in the options text come from
 * most_threads, most_digits and sysfile::default_digits rather than literals, so the text keeps up
 * with those constants. print_version pairs the same name with HSOLVE_VERSION.
 */
#include "driver/usage.h"

#include <cstdio>
#include <string>

#include "driver/options.h"
#include "driver/solve_system.h"
#include "sysfile/number_text.h"

#ifndef HSOLVE_VERSION
// Lets a build that does not define the version still compile; the version line then reads, for
// example, "hsolve_flat unknown".
#define HSOLVE_VERSION "unknown"
#endif

void print_usage()
{
    // The first two %s of the format, the two "Usage:" lines, take the bare name.
    const char* p = program_name;
    // The three examples are printed through %-31s, so their descriptions start in one column.
    // With "hsolve_flat", named is "hsolve_flat SYSTEM [SOLUTION]", 29 characters, padded by 2. A
    // name of more than 13 characters would push named past 31 and shift its description right.
    const std::string plain = p, named = plain + " SYSTEM [SOLUTION]", listing = plain + " -l";
    // The arguments must follow the placeholders in order: p twice, the three examples,
    // most_threads and most_digits for the two %u, default_digits for %d, then program_storage for
    // the final %s. program_storage is passed as an argument rather than as format text, so any %
    // in it prints as it stands.
    std::printf(
        "Usage: %s [OPTION]... [SYSTEM [SOLUTION]]\n"
        "       %s [OPTION]... -l\n"
        "\n"
        "Solves the square linear system A x = b in the file SYSTEM by Householder\n"
        "reflections and writes x to the file SOLUTION.\n"
        "\n"
        "  %-31s solve input.txt into output.txt\n"
        "  %-31s solve SYSTEM into SOLUTION (default output.txt)\n"
        "  %-31s ask for both names, then echo both files\n"
        "\n"
        "Options, anywhere among the arguments above:\n"
        "  --threads=N    share the reduction among N threads (1 to %u); 0: one per\n"
        "                 core this process may run on.  Default 1.  The solution\n"
        "                 is the same, bit for bit, for every N.\n"
        "  --method=NAME  how A is reduced: explicit (the default) applies each\n"
        "                 column's reflection as an explicit matrix, N^4/4 multiply-\n"
        "                 adds for a dense system, the arithmetic these programs have\n"
        "                 always had (for their earlier files, bit for bit, and for\n"
        "                 banded systems); blocked applies panels of reflections by\n"
        "                 matrix products, 4/3 N^3 flops, its sign chosen against\n"
        "                 cancellation: for every other large system.  Each method\n"
        "                 gives the same bits on any number of threads.\n"
        "  --digits=N     write each component of x with N significant digits (1 to\n"
        "                 %u) instead of %d; with 17 it reads back as the same double.\n"
        "  --report       after the run, write to standard error what it did: the\n"
        "                 order, the columns reflected, the time of reading, the\n"
        "                 reduction (GFLOP/s) and writing, the relative residual\n"
        "                 max|b - A x| / (max row sum |A| max|x| + max|b|), the\n"
        "                 lower bound max|R(i,i)| / min|R(i,i)| of the condition number,\n"
        "                 its estimate and the correct digits to expect\n"
        "  --fail         let the exit status tell the outcome (below)\n"
        "  --help         print this text and exit\n"
        "  --version      print the name and version and exit\n"
        "  --             end of the options: every argument after it is a name,\n"
        "                 even one that begins with - (-l there names a file)\n"
        "An argument that begins with -- and is no option is refused before any\n"
        "file is opened, wherever it stands, and so is a SYSTEM that is empty, or\n"
        "begins with - and is neither -l nor - alone (-h, -v), or with a dash of\n"
        "typeset text (an en or em dash, pasted): name such a file ./-h, or after\n"
        "--.  -l lists only as the first of the names.\n"
        "\n"
        "SYSTEM holds the order N, then the N equations, each as its N coefficients\n"
        "and its right-hand side, separated by any white space.  SOLUTION receives\n"
        "x(0) ... x(N-1), one per line, or the line \"Sistema virojdena!!!\" when a\n"
        "diagonal entry of the reduced matrix is 0, or nothing when SYSTEM cannot\n"
        "be read.  SOLUTION is created or emptied even then.\n"
        "\n"
        "Standard output, and the exit status without and with --fail:\n"
        "  Program was finished successfully!     solved                      0   0\n"
        "                                         degenerate                  0   2\n"
        "                                         x holds inf or NaN from a   0   3\n"
        "                                         finite system (beyond range)\n"
        "  Program was finished unsuccessfully!   SYSTEM could not be read,   0   1\n"
        "                                         or SOLUTION not written\n"
        "  Error: can't open file with name NAME  a file cannot be opened   255 255\n"
        "  (on standard error) a refused option                             255 255\n"
        "Standard error tells a failure's reason, which diagonal entry of a degenerate\n"
        "system is 0, and, when fewer than the six printed digits can be trusted,\n"
        "why: the system is ill-conditioned, or the reflections lost accuracy to\n"
        "cancellation; when it is a terminal, long runs show their progress there.\n"
        "A run interrupted, or whose solution could not be written whole, leaves\n"
        "SOLUTION empty.\n"
        "\n"
        "%s",
        p, p, plain.c_str(), named.c_str(), listing.c_str(), most_threads, most_digits,
        sysfile::default_digits, program_storage);
}

void print_version()
{
    std::printf("%s %s\n", program_name, HSOLVE_VERSION);
}
