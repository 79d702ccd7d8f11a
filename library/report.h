// The report of a call (hsolve_report) from what the solver recorded.
#pragma once

#include <cstddef>

#include "plan/record.h"
#include "library/hsolve.h"

namespace hsolve_library {

// For order n and rhs right-hand sides (0 for a factorisation), with the
// relative residual (NaN where it was not computed) and the call's time.
void fill_report(hsolve_report& r, std::size_t n, std::size_t rhs, const solve_record& record,
                 double residual, double seconds);

}  // namespace hsolve_library
