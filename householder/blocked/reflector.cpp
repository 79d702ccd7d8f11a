/*
 * Makes one column's reflector. sums_of gathers the chunked sum of squares together with the
 * below-diagonal and finiteness flags, and reflector_from_sums chooses left, plain or scaled from
 * them. make_reflector then either divides u in place by s h, or for scaled reruns finish and
 * divide on x times 2^-e and scales beta back. Both paths share finish and divide, so they round
 * the formulas alike.
 */
#include "householder/blocked/reflector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "householder/blocked/definition.h"

namespace householder::blocked {

namespace {

// Below this a sum of squares may have lost bits to underflow; above
// DBL_MAX it has overflowed.
constexpr double smallest_safe_sum = 0x1p-970;

// Each entry goes in with its position, for the below flag, and its row of A, for the chunked sum.
column_sums sums_of(const double* x, std::size_t stride, index_set rows)
{
    column_sums sums;
    for (std::size_t q = 0; q < rows.count; ++q)
        sums.add(q, rows[q], x[q * stride]);
    return sums;
}

// tau, beta and the divisor of u from nu and x(0).
void finish(double x0, double nu, reflector& r, double& divisor)
{
    // x0 < 0 is false for +0.0, -0.0 and NaN, so they take s = +1.
    const double s = x0 < 0 ? -1.0 : 1.0;
    const double h = std::fabs(x0) + nu;
    r.tau = h / nu;
    divisor = s * h;
    r.beta = -s * nu;
}

void divide(double* x, std::size_t stride, std::size_t count, double divisor)
{
    for (std::size_t q = 1; q < count; ++q)
        x[q * stride] = x[q * stride] / divisor;
}

}  // namespace

reflector_kind reflector_from_sums(const column_sums& sums, double x0, reflector& r, double& divisor)
{
    // r starts as the left-as-is result, tau 0 and beta x0, so the left return needs nothing more.
    r = {0.0, x0};
    if (!sums.below)
        return reflector_kind::left;
    const double sigma = sums.squares.result();
    // Scaled only for finite columns whose sum lies outside [2^-970, DBL_MAX]; with inf or NaN,
    // finite is false and the plain formulas stand.
    if (sums.finite && !(sigma >= smallest_safe_sum && sigma <= std::numeric_limits<double>::max()))
        return reflector_kind::scaled;
    finish(x0, std::sqrt(sigma), r, divisor);
    return reflector_kind::plain;
}

bool make_reflector(double* x, std::size_t stride, index_set rows, reflector& r)
{
    const std::size_t count = rows.count;
    double divisor = 0;
    switch (reflector_from_sums(sums_of(x, stride, rows), x[0], r, divisor)) {
    case reflector_kind::left:
        return false;
    case reflector_kind::plain:
        divide(x, stride, count, divisor);
        return true;
    case reflector_kind::scaled:
        break;
    }
    // The same formulas on x 2^-e, e the largest exponent in x.
    int e = std::numeric_limits<int>::min();
    for (std::size_t q = 0; q < count; ++q)
        if (x[q * stride] != 0.0)
            e = std::max(e, std::ilogb(x[q * stride]));
    for (std::size_t q = 0; q < count; ++q)
        x[q * stride] = std::scalbn(x[q * stride], -e);
    // The sum is taken again over the scaled column; tau and u come from it unchanged by the
    // scale, and only beta is scaled back by 2^e.
    finish(x[0], std::sqrt(sums_of(x, stride, rows).squares.result()), r, divisor);
    divide(x, stride, count, divisor);
    r.beta = std::scalbn(r.beta, e);
    return true;
}

}  // namespace householder::blocked
