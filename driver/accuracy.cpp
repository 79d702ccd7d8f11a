#include "driver/accuracy.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

std::string number_text(double x)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", x);
    return text;
}

// Why the backward error counted, as the warning gives it: the column of
// the cancellation that explains it, else the residual that measured it.
std::string lost_why(const householder::expected_accuracy& a)
{
    if (a.cancelled)
        return "cancellation in column " + std::to_string(a.column + 1);
    return "relative residual " + number_text(a.backward_error);
}

}  // namespace

householder::expected_accuracy solution_accuracy(const solve_record& r, const residual* measured)
{
    const double res = measured && measured->computed ? static_cast<double>(measured->relative)
                                                      : std::numeric_limits<double>::quiet_NaN();
    return householder::expect_accuracy(r.condition.value, res, r.cancellation, r.order, printed_digits);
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

std::string accuracy_text(const householder::expected_accuracy& a)
{
    using householder::accuracy_basis;
    std::string basis = " (condition estimate x 2^-53)";
    if (a.basis == accuracy_basis::residual)
        basis = " (condition estimate x relative residual)";
    else if (a.basis == accuracy_basis::cancellation)
        basis = " (condition estimate x " + number_text(a.backward_error) +
                ", the backward error of the cancellation in column " + std::to_string(a.column + 1) + ")";
    if (a.digits == 0)
        return "no correct digits expected" + basis;
    return "about " + std::to_string(a.digits) + (a.digits == 1 ? " correct digit" : " correct digits") +
           " expected" + basis;
}

std::string accuracy_warning(const householder::expected_accuracy& a, double condition)
{
    if (a.digits >= printed_digits)
        return "";
    std::string text;
    if (a.ill_conditioned)
        text = "the system is ill-conditioned (condition " + condition_words(condition) + ")";
    if (a.lost_accuracy)
        text += (text.empty() ? "" : " and ") + ("the reflections lost accuracy (" + lost_why(a) + ")");
    text += ": ";
    if (a.digits == 0)
        return text + "the solution may have no correct digits";
    return text + "only about " + std::to_string(a.digits) + (a.digits == 1 ? " digit" : " digits") +
           " of the solution may be correct";
}
