#include "driver/accuracy.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// log10(2^53): the decimal digits of a double's 53 bits.
const double double_digits = 53 * std::log10(2.0);

}  // namespace

int expected_digits(double condition)
{
    const double digits = std::floor(double_digits - std::log10(condition));
    return digits > 0 ? static_cast<int>(digits) : 0;
}

std::string condition_words(double condition)
{
    char text[48];
    if (std::isinf(condition))
        std::snprintf(text, sizeof text, "beyond %.2g", std::numeric_limits<double>::max());
    else
        std::snprintf(text, sizeof text, "about %.2g", condition);
    return text;
}

std::string accuracy_text(double condition)
{
    const int digits = expected_digits(condition);
    const std::string basis = " (condition estimate x 2^-53)";
    if (digits == 0)
        return "no correct digits expected" + basis;
    return "about " + std::to_string(digits) + (digits == 1 ? " correct digit" : " correct digits") +
           " expected" + basis;
}

std::string ill_conditioned_warning(const householder::condition_estimate& c)
{
    if (c.what != householder::condition_estimate::kind::estimated)
        return "";
    const int digits = expected_digits(c.value);
    if (digits >= printed_digits)
        return "";
    std::string text = "the system is ill-conditioned (condition ";
    text += condition_words(c.value);
    text += "): ";
    if (digits == 0)
        return text + "the solution may have no correct digits";
    return text + "only about " + std::to_string(digits) +
           (digits == 1 ? " digit" : " digits") + " of the solution may be correct";
}
