// What the solution's digits are worth, in words for a person: the
// report's accuracy line and the warning.  The rule itself (how many
// digits, and why fewer) is householder/accuracy.h, shared with the
// library.
#pragma once

#include <string>

#include "driver/residual.h"
#include "householder/accuracy.h"
#include "householder/record.h"
#include "sysfile/number_text.h"

// The digits the solution file prints ("%lg").
inline constexpr int printed_digits = sysfile::default_digits;

// What the record of a run with a solution and a condition estimate says of
// x's digits: from the cancellations that the sweep recorded and, where
// the report measured it (`measured` non-null and computed), the relative
// residual.
householder::expected_accuracy solution_accuracy(const solve_record& r, const residual* measured);

// The estimate as the report and the warning show it, to two digits:
// "about 1.5e+10", or "beyond 1.8e+308".
std::string condition_words(double condition);

// The report's line: "about 5 correct digits expected (condition estimate x
// 2^-53)", "no correct digits expected ...", and with a backward error that
// costs digits "... (condition estimate x relative residual)" or "...
// (condition estimate x 4.2e-12, the backward error of the cancellation in
// column 3)".
std::string accuracy_text(const householder::expected_accuracy& a);

// When fewer digits than the solution file prints can be trusted, the
// warning a person is given, which says why: "the system is
// ill-conditioned (condition about 6e+17): the solution may have no correct
// digits", "the reflections lost accuracy (cancellation in column 3): only
// about 4 digits of the solution may be correct", or both causes joined by
// "and"; otherwise "".
std::string accuracy_warning(const householder::expected_accuracy& a, double condition);
