/*
 * Turns a plan's numbers into message text: byte counts in decimal units, thread shortfalls,
 * condition estimates, and the expected accuracy and its warnings. amount_nameable and amount_text
 * share scaled_amount, so both agree on when a size is too large to name. accuracy_text and
 * accuracy_warning both read expected_accuracy, and number this column from 1.
 */
#include "plan/words.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace plan {

namespace {

const char* const amount_units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};

// `bytes` in the largest unit under which it is at least 1, into `unit`.
long double scaled_amount(long double bytes, std::size_t& unit)
{
    long double amount = bytes;
    unit = 0;
    // Each step divides by 1000 until the amount is under 1000 or the units run out: 2.5e9 bytes
    // become 2.5 GB. An amount of 3e21 stays at 3000 EB, which the callers treat as unnameable.
    while (amount >= 1000 && unit + 1 < std::size(amount_units)) {
        amount /= 1000;
        ++unit;
    }
    return amount;
}

std::string number_text(double x)
{
    char text[32];
    // Two significant digits: 1.234e-5 prints as 1.2e-05.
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

bool amount_nameable(long double bytes)
{
    std::size_t unit;
    return scaled_amount(bytes, unit) < 1000;
}

std::string amount_text(long double bytes)
{
    std::size_t unit;
    const long double amount = scaled_amount(bytes, unit);
    if (amount >= 1000)
        return "more memory than can be addressed";
    char text[64];
    // Three significant digits: 1536000 bytes print as 1.54 MB.
    std::snprintf(text, sizeof text, "%.3Lg %s", amount, amount_units[unit]);
    return text;
}

long double matrix_bytes(std::size_t n, householder::solve_method method)
{
    // The product is formed in long double, so a large n cannot wrap. For n = 1000 and one matrix
    // held it is 8e6 bytes.
    return static_cast<long double>(matrices_held(method)) * sizeof(double) * static_cast<long double>(n) * n;
}

std::string storage_reason(std::size_t n, long double bytes)
{
    return "order " + std::to_string(n) + " needs " + amount_text(bytes);
}

std::string team_reason(unsigned members)
{
    return "cannot start " + std::to_string(members) + " threads";
}

std::string team_shortfall(std::size_t n, unsigned members)
{
    if (members <= 1)
        return "the system is too small to share";
    // Each share is a group of the columns after the first, so the count given is n - 1.
    return "the " + std::to_string(n - 1) + " columns after the first make only " + std::to_string(members) +
           " shares";
}

std::string condition_words(double condition)
{
    char text[48];
    // An infinite estimate is worded as beyond the largest double rather than printed as inf.
    if (std::isinf(condition))
        std::snprintf(text, sizeof text, "beyond %.2g", std::numeric_limits<double>::max());
    else
        std::snprintf(text, sizeof text, "about %.2g", condition);
    return text;
}

std::string accuracy_text(const householder::expected_accuracy& a)
{
    if (a.out_of_range)
        return "no correct digits expected (R or x holds inf or NaN, values beyond the doubles)";
    using householder::accuracy_basis;
    // This is the rounding basis, used unless the basis is the residual or a cancellation.
    std::string basis = " (condition estimate x " + number_text(a.backward_error) + ", the rounding of the solve)";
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

std::string accuracy_warning(const householder::expected_accuracy& a, double condition, int wanted)
{
    if (a.out_of_range)
        return "R or the solution holds inf or NaN although the system holds none: values beyond the range "
               "of doubles for this method's arithmetic (the blocked method solves such systems)";
    // Enough digits means an empty string, so no warning is given.
    if (a.digits >= wanted)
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

}  // namespace plan
