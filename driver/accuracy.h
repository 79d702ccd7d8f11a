// What the condition estimate says of the solution's digits.  A backward
// stable solve gives x with a relative error of about cond(A) times the
// unit roundoff 2^-53, so of the 15.95 decimal digits a double holds,
// about -log10(cond(A) x 2^-53) can be trusted.
#pragma once

#include <string>

#include "householder/condition.h"
#include "sysfile/number_text.h"

// The digits the solution file prints ("%lg").
inline constexpr int printed_digits = sysfile::default_digits;

// floor(-log10(condition x 2^-53)): 15 for a condition of 1, 0 (none) from
// 2^53 on and for +inf.
int expected_digits(double condition);

// The estimate as the report and the warning show it, to two digits:
// "about 1.5e+10", or "beyond 1.8e+308".
std::string condition_words(double condition);

// The report's line: "about 5 correct digits expected (condition estimate x
// 2^-53)", "no correct digits expected ...".
std::string accuracy_text(double condition);

// When fewer digits than the solution file prints can be trusted, the
// warning a person is given: "the system is ill-conditioned (condition
// about 6e+17): the solution may have no correct digits", or "...: only
// about 3 digits of the solution may be correct"; otherwise "".
std::string ill_conditioned_warning(const householder::condition_estimate& c);
