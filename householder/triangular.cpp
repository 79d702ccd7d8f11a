#include "householder/triangular.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace householder {

bool degenerate(const system_storage& s)
{
    for (std::size_t i = 0; i < s.n; ++i)
        if (row_of(s.a, i, s.n)[i] == 0.0)
            return true;
    return false;
}

namespace {

// x(i) = (b(i) * 2^-p - sum_{c>i} x(c) (a(i, c) 2^-p)) / (a(i, i) 2^-p).
double solve_row(const double* ai, double bi, const double* x, std::size_t i, std::size_t n, int p)
{
    double xi = std::scalbn(bi, -p);
    for (std::size_t c = i + 1; c < n; ++c)
        xi = xi - x[c] * std::scalbn(ai[c], -p);
    return xi / std::scalbn(ai[i], -p);
}

bool row_finite(const double* ai, double bi, const double* x, std::size_t i, std::size_t n)
{
    if (!std::isfinite(bi))
        return false;
    for (std::size_t c = i; c < n; ++c)
        if (!std::isfinite(ai[c]) || (c > i && !std::isfinite(x[c])))
            return false;
    return true;
}

// The power of two p that keeps every product and partial sum of row i
// within range once b(i) and a(i, ..) are divided by 2^p: the largest of
// them is below 2^(E+2), and n of them sum to less than 2^(E+2+log2 n).
int row_scale(const double* ai, double bi, const double* x, std::size_t i, std::size_t n)
{
    int e = bi != 0.0 ? std::ilogb(bi) : std::numeric_limits<int>::min() / 2;
    for (std::size_t c = i + 1; c < n; ++c)
        if (ai[c] != 0.0 && x[c] != 0.0)
            e = std::max(e, std::ilogb(ai[c]) + std::ilogb(x[c]));
    const int log2_n = std::bit_width(n);
    return std::max(0, e + 2 + log2_n - std::numeric_limits<double>::max_exponent + 2);
}

}  // namespace

// A row whose products or partial sums overflow, its inputs being finite,
// is solved again from b(i) and a(i, i..) divided by one power of two: the
// division by a(i, i) undoes it exactly, and every rounding is the one the
// same formulas make with unlimited range.
void back_substitute(const system_storage& s, double* x, std::size_t j)
{
    for (std::size_t i = s.n; i-- > 0;) {
        const double* ai = row_of(s.a, i, s.n);
        const double bi = s.b[i * s.b_stride + j];
        double xi = bi;
        for (std::size_t c = i + 1; c < s.n; ++c)
            xi = xi - x[c] * ai[c];
        x[i] = xi / ai[i];
        if (!std::isfinite(x[i]) && row_finite(ai, bi, x, i, s.n))
            if (const int p = row_scale(ai, bi, x, i, s.n); p > 0)
                x[i] = solve_row(ai, bi, x, i, s.n, p);
    }
}

}  // namespace householder
