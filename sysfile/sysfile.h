// The system file and the solution file.
//
// System file: the order N ("%ld", at least 1), then for each equation its
// N coefficients and its right-hand side ("%lg" each), separated by any
// whitespace.  Solution file: x(0) ... x(N-1), one "%lg\n" line each (or
// "%.Ng\n" with N digits asked for; "%lg" is "%.6g"), or the degeneracy line
// alone, or nothing at all after a failed read.
#pragma once

#include <cstddef>
#include <cstdio>

#include "sysfile/number_text.h"
#include "sysfile/scanner.h"

namespace sysfile {

inline constexpr const char* degenerate_line = "Sistema virojdena!!!\n";

// Reads N.  Fails on anything but exactly one "%ld" conversion, on N < 1,
// and on an N written beyond the range of a long (which no storage could
// hold).  On failure, a non-null `failure` receives what was met
// (value_refused for a refused N, with beyond_long for the last).
bool read_order(scanner& in, long& n, read_failure* failure = nullptr);

// Reads one equation: n coefficients into row[0..n-1], then its right-hand
// side into rhs.  Fails at the first conversion that yields no value; a
// non-null `failure` then receives what was met, with `item` the index of
// the number in the equation (n for the right-hand side).
bool read_equation(scanner& in, double* row, std::size_t n, double& rhs,
                   read_failure* failure = nullptr);

// Writes x[0..n-1], each with "%.*g\n" and `digits` significant digits (1
// to 17): 6 writes what "%lg\n" writes, 17 every double so that it reads
// back as the same double.
void write_solution(std::FILE* out, const double* x, std::size_t n, int digits = default_digits);

// Writes the degeneracy line.
void write_degenerate(std::FILE* out);

// Reads "%lg" numbers from `from` until a conversion yields no value, and
// writes each to `to` with "%lg " (the number and one blank).
void echo_numbers(std::FILE* from, std::FILE* to);

}  // namespace sysfile
