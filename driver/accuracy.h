// What the solution's digits are worth, for a person: the rule and its
// words are the plan's (plan/finish.h, plan/words.h), shared with the
// library and the Python package; here the residual the report measured.
#pragma once

#include "driver/residual.h"
#include "householder/accuracy.h"
#include "plan/record.h"
#include "sysfile/number_text.h"

// The digits the solution file prints ("%lg").
inline constexpr int printed_digits = sysfile::default_digits;

// What the record of a run with a solution and a condition estimate says of
// x's digits: from the cancellations that the sweep recorded and, where
// the report measured it (`measured` non-null and computed), the relative
// residual.
householder::expected_accuracy solution_accuracy(const solve_record& r, const residual* measured);
