/*
 * Copies what the solver recorded into the caller's hsolve_report, adding the order, right-hand
 * side count, relative residual and elapsed seconds that the caller supplies.
 */
#include "library/report.h"

#include <limits>

namespace hsolve_library {

void fill_report(hsolve_report& r, std::size_t n, std::size_t rhs, const solve_record& record,
                 double residual, double seconds)
{
    r.order = n;
    r.rhs = rhs;
    r.reflected = record.full;
    r.structured = record.structured;
    r.skipped = record.skipped;
    r.multiply_adds = record.multiply_adds;
    r.threads = record.threads;
    r.sweep_seconds = record.sweep_seconds;
    r.seconds = seconds;
    r.first_zero = record.first_zero;
    r.largest_diagonal = record.largest;
    r.smallest_diagonal = record.smallest;
    r.condition_bound = record.bound;
    // Only an estimate of kind estimated is reported; any other kind of condition record becomes
    // NaN, so a NaN here means no estimate was made.
    r.condition_estimate = record.condition.what == householder::condition_estimate::kind::estimated
                               ? record.condition.value
                               : std::numeric_limits<double>::quiet_NaN();
    r.relative_residual = residual;
}

}  // namespace hsolve_library
