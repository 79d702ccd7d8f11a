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

double sum_of_squares(const double* x, std::size_t stride, index_set rows)
{
    chunked_sum sum;
    for (std::size_t q = 0; q < rows.count; ++q) {
        const double xq = x[q * stride];
        sum.add(rows[q], xq * xq);
    }
    return sum.result();
}

// tau, beta and u from nu and x (x scaled or not), writing u over x(1..).
void finish(double* x, std::size_t stride, std::size_t count, double nu, reflector& r)
{
    const double x0 = x[0];
    const double s = x0 < 0 ? -1.0 : 1.0;
    const double h = std::fabs(x0) + nu;
    r.tau = h / nu;
    const double d = s * h;
    for (std::size_t q = 1; q < count; ++q)
        x[q * stride] = x[q * stride] / d;
    r.beta = -s * nu;
}

}  // namespace

bool make_reflector(double* x, std::size_t stride, index_set rows, reflector& r)
{
    const std::size_t count = rows.count;
    r = {0.0, x[0]};
    bool below = false;
    bool finite = std::isfinite(x[0]);
    for (std::size_t q = 1; q < count; ++q) {
        below = below || !(x[q * stride] == 0.0);
        finite = finite && std::isfinite(x[q * stride]);
    }
    if (!below)
        return false;

    const double sigma = sum_of_squares(x, stride, rows);
    if (finite && !(sigma >= smallest_safe_sum && sigma <= std::numeric_limits<double>::max())) {
        int e = std::numeric_limits<int>::min();
        for (std::size_t q = 0; q < count; ++q)
            if (x[q * stride] != 0.0)
                e = std::max(e, std::ilogb(x[q * stride]));
        for (std::size_t q = 0; q < count; ++q)
            x[q * stride] = std::scalbn(x[q * stride], -e);
        const double nu = std::sqrt(sum_of_squares(x, stride, rows));
        finish(x, stride, count, nu, r);
        r.beta = std::scalbn(r.beta, e);
        return true;
    }
    finish(x, stride, count, std::sqrt(sigma), r);
    return true;
}

}  // namespace householder::blocked
