// A solve in words for a person, one place for the programs, the library
// and the Python package: why its storage or its threads could not be had,
// and what its solution's digits are worth.
#pragma once

#include <cstddef>
#include <string>

#include "householder/accuracy.h"
#include "householder/system.h"

namespace plan {

// Whether amount_text can name `bytes` as an amount (under 1000 EB).
bool amount_nameable(long double bytes);

// An amount of memory as a person reads it: "9.6 GB", or, when it is not
// nameable, "more memory than can be addressed".
std::string amount_text(long double bytes);

// How many matrices of n x n doubles a program's solve by `method` holds:
// A, H and T for the default (H and T are obtained, and left untouched by
// every path but the reference loops), A alone for the blocked method.
inline std::size_t matrices_held(householder::solve_method method)
{
    return method == householder::solve_method::blocked ? 1 : 3;
}

// Why storage for order n could not be obtained: "order 50000 needs 60 GB".
std::string storage_reason(std::size_t n, long double bytes);

// The bytes of the matrices of order n that a program's solve by `method`
// holds (matrices_held).
long double matrix_bytes(std::size_t n, householder::solve_method method);

// Why a team of `members` threads could not be started: "cannot start 8
// threads".
std::string team_reason(unsigned members);

// Why a sweep of order n had `members` threads where more were asked for:
// "the system is too small to share" when one, otherwise "the 129 columns
// after the first make only 17 shares".
std::string team_shortfall(std::size_t n, unsigned members);

// The estimate as the report and the warning show it, to two digits:
// "about 1.5e+10", or "beyond 1.8e+308".
std::string condition_words(double condition);

// The report's line: "about 5 correct digits expected (condition estimate x
// 1.1e-15, the rounding of the solve)", "no correct digits expected ...",
// and with a backward error that
// costs digits "... (condition estimate x relative residual)" or "...
// (condition estimate x 4.2e-12, the backward error of the cancellation in
// column 3)".
std::string accuracy_text(const householder::expected_accuracy& a);

// When fewer digits than `wanted` can be trusted, the warning a person is
// given, which says why: "the system is ill-conditioned (condition about
// 6e+17): the solution may have no correct digits", "the reflections lost
// accuracy (cancellation in column 3): only about 4 digits of the solution
// may be correct", or both causes joined by "and"; for x out of range,
// that it holds inf or NaN from a finite system; otherwise "".
std::string accuracy_warning(const householder::expected_accuracy& a, double condition, int wanted);

}  // namespace plan
