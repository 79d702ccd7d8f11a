/*
 * Turns a solve record and an optional measured relative residual into the plan's accuracy verdict
 * for the printed digits.
 */
#include "driver/accuracy.h"

#include <limits>

#include "plan/finish.h"

static_assert(printed_digits == plan::warned_digits, "the warning is about the digits the file prints");

householder::expected_accuracy solution_accuracy(const solve_record& r, const residual* measured)
{
    // NaN stands for "not measured" when there is no residual or it was not computed.
    const double res = measured && measured->computed ? static_cast<double>(measured->relative)
                                                      : std::numeric_limits<double>::quiet_NaN();
    return plan::accuracy(r, res, printed_digits);
}
