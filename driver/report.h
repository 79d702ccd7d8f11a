// The report a person asks for with --report: what the run did, on
// standard error, whether or not it is a terminal.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "driver/residual.h"
#include "driver/solve_system.h"

struct run_facts {
    std::string system_name;
    // Why the run did not end as it should, as "NAME: REASON": a file that
    // could not be opened, a failed read, a solution not written; empty
    // when it did.
    std::string failure;
    const solve_record* record = nullptr;  // null when the solver did not run
    unsigned threads_asked = 1;            // --threads, 0 resolved to the cores
    double solve_seconds = 0;              // solve_system as a whole
    double close_seconds = 0;              // flushing and closing the solution file
    std::FILE* system = nullptr;           // the system file, still open, for the residual
    struct stat opened {};                 // what fstat said of it when it was opened
    residual measured;                     // with a report and a solution: its relative residual
};

// For example:
//
//   hsolve_rows: report on sys.txt
//     outcome            solved
//     order              800
//     reading            157 ms
//     columns            799 reflected (0 by the structured path), 1 skipped
//     sweep              4.69 s, 43.7 GFLOP/s (2 flops a multiply-add of H T)
//     writing            1.42 ms
//     relative residual  2.6e-18 = max|b-Ax| / (max row sum|A| max|x| + max|b|)
//     condition number   >= 12.1 = max|R(i,i)| / min|R(i,i)|
//     condition estimate about 31 = ||A|| ||A^-1|| in the 2-norm
//     accuracy           about 14 correct digits expected (condition estimate x 2^-53)
//
// A degenerate system has no residual: its outcome names the first zero on
// the diagonal.  A failed run tells what it got to and the reason.  The
// residual is facts.measured (measure_residual).
void write_report(const run_facts& facts);

// The relative residual of the record's solution, into facts.measured, with
// the system file read again (driver/residual.h).
void measure_residual(run_facts& facts);

// "degenerate: R(2,2) = 0, the first zero on the diagonal".
std::string degeneracy_text(const solve_record& r);
