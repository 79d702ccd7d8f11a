#include "householder/triangular.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "householder/blocked/sweep.h"

namespace householder {

bool degenerate(const triangle_rows& r)
{
    for (std::size_t i = 0; i < r.n; ++i)
        if (r.diagonal(r.context, i) == 0.0)
            return true;
    return false;
}

bool degenerate(const system_storage& s)
{
    return degenerate(held_triangle(s));
}

namespace {

// With r = R(i, i ..): x(i) = (b(i) * 2^-p - sum_{c>i} x(c) (r(c - i) 2^-p))
// / (r(0) 2^-p).
double solve_row(const double* r, double bi, const double* x, std::size_t i, std::size_t n, int p)
{
    double xi = std::scalbn(bi, -p);
    for (std::size_t c = i + 1; c < n; ++c)
        xi = xi - x[c] * std::scalbn(r[c - i], -p);
    return xi / std::scalbn(r[0], -p);
}

bool row_finite(const double* r, double bi, const double* x, std::size_t i, std::size_t n)
{
    if (!std::isfinite(bi))
        return false;
    for (std::size_t c = i; c < n; ++c)
        if (!std::isfinite(r[c - i]) || (c > i && !std::isfinite(x[c])))
            return false;
    return true;
}

// The power of two p that keeps every product and partial sum of row i
// within range once b(i) and R(i, ..) are divided by 2^p: the largest of
// them is below 2^(E+2), and n of them sum to less than 2^(E+2+log2 n).
int row_scale(const double* r, double bi, const double* x, std::size_t i, std::size_t n)
{
    int e = bi != 0.0 ? std::ilogb(bi) : std::numeric_limits<int>::min() / 2;
    for (std::size_t c = i + 1; c < n; ++c)
        if (r[c - i] != 0.0 && x[c] != 0.0)
            e = std::max(e, std::ilogb(r[c - i]) + std::ilogb(x[c]));
    const int log2_n = std::bit_width(n);
    return std::max(0, e + 2 + log2_n - std::numeric_limits<double>::max_exponent + 2);
}

}  // namespace

// A row whose products or partial sums overflow, its inputs being finite,
// is solved again from b(i) and a(i, i..) divided by one power of two: the
// division by a(i, i) undoes it exactly, and every rounding is the one the
// same formulas make with unlimited range.
void back_substitute(const triangle_rows& t, const double* b, std::size_t stride, double* x)
{
    const std::size_t n = t.n;
    const auto solve = [&](std::size_t i) {
        const double* r = t.row(t.context, i);
        const double bi = b[i * stride];
        double xi = bi;
        for (std::size_t c = i + 1; c < n; ++c)
            xi = xi - x[c] * r[c - i];
        x[i] = xi / r[0];
        if (!std::isfinite(x[i]) && row_finite(r, bi, x, i, n))
            if (const int p = row_scale(r, bi, x, i, n); p > 0)
                x[i] = solve_row(r, bi, x, i, n, p);
    };
    rows_down(t, solve, &x, 1);
}

namespace {

// sum / (d 2^-e), rounded once: the quotient of sum 2^-k and d 2^(-e-k),
// k chosen so that both are normal doubles (then exact); NaN when no k is.
double divided_scaled(double sum, double d, int e)
{
    if (sum == 0.0)
        return sum / d;
    // d 2^(-e-k) near 2^1000, away from both ends of the range.
    const int k = std::ilogb(d) - e - 1000;
    const double num = std::scalbn(sum, -k), den = std::scalbn(d, -e - k);
    if (!std::isnormal(num) || !std::isnormal(den))
        return std::numeric_limits<double>::quiet_NaN();
    return num / den;
}

}  // namespace

double scaled_component(const triangle_rows& t, const double* b, std::size_t stride, const double* x,
                        std::size_t i, int e)
{
    const std::size_t n = t.n;
    const double* r = t.row(t.context, i);
    const double bi = b[i * stride];
    double xi = bi;
    for (std::size_t c = i + 1; c < n; ++c)
        xi = xi - x[c] * r[c - i];
    double sum = xi, d = r[0];
    if (!std::isfinite(xi / r[0]) && row_finite(r, bi, x, i, n)) {
        // The row that back substitution solved scaled by 2^-p: the same
        // sums, the last division by R(i, i) 2^-p.
        if (const int p = row_scale(r, bi, x, i, n); p > 0) {
            sum = std::scalbn(bi, -p);
            for (std::size_t c = i + 1; c < n; ++c)
                sum = sum - x[c] * std::scalbn(r[c - i], -p);
            d = std::scalbn(r[0], -p);
        }
    }
    const double once = divided_scaled(sum, d, e);
    return std::isnan(once) ? std::scalbn(x[i], e) : once;
}

void back_substitute(const system_storage& s, double* x, std::size_t j)
{
    back_substitute(held_triangle(s), s.b + j, s.b_stride, x);
    if (const int e = blocked::solution_exponent(s, j); e != 0)
        for (std::size_t i = 0; i < s.n; ++i)
            x[i] = std::scalbn(x[i], e);
}

}  // namespace householder
