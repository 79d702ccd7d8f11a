#include "householder/condition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace householder {

namespace {

// Multiplication by 2^-e, e from -1074 to 1023: by 2^-e itself when it is a
// double, otherwise by 2^1023 and then by the rest, both exact (upward).
// Either way the result is x 2^-e rounded once.
struct power_of_two {
    double first = 1, second = 1;

    explicit power_of_two(int e)
    {
        if (-e <= std::numeric_limits<double>::max_exponent - 1) {
            first = std::ldexp(1.0, -e);
        } else {
            first = std::ldexp(1.0, std::numeric_limits<double>::max_exponent - 1);
            second = std::ldexp(1.0, -e - (std::numeric_limits<double>::max_exponent - 1));
        }
    }
    double operator()(double x) const { return x * first * second; }
};

// ||v||_2 of v[0 .. n-1]: the sum of squares, ascending from +0.0, of v
// scaled by 2^-e, 2^e the power of two of its largest magnitude, so that no
// square overflows and the largest ones keep their bits.  NaN when v holds
// NaN, +inf when it holds inf.
double norm2(const double* v, std::size_t n)
{
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (std::isnan(a))
            return a;
        largest = std::max(largest, a);
    }
    if (largest == 0 || std::isinf(largest))
        return largest;
    const int e = std::ilogb(largest);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::scalbn(v[i], -e);
        sum = sum + a * a;
    }
    return std::scalbn(std::sqrt(sum), e);
}

// The passes over R' = 2^-e R, 2^e the power of two of max|R(i,i)|, so that
// R' has entries of about 1 on its diagonal and no product or solve leaves
// the range of doubles unless cond(A) itself lies beyond it.
//
// The power method toward the largest singular value keeps the iterate x
// and the product y; the one toward the smallest keeps its iterate u and
// solves in place.  Each pass turns both over once, and after each the
// quotients ||y|| / ||x|| and ||u after|| / ||u before|| are lower bounds of
// ||R'|| and ||R'^-1||.
struct passes {
    triangle_rows rows;
    std::size_t n;
    power_of_two scale;
    std::size_t* ends;  // entries of row i from the diagonal to its last non-zero
    double* x;
    double* y;
    double* u;

    const double* row(std::size_t i) const { return rows.row(rows.context, i); }
};

// Row i of R' (m entries from its diagonal d = R'(i,i)) in the passes
// that go up, i ascending: its terms of y = R'^T c, added to y(i + k), and
// of the forward substitution, where u(i) = w is final and its terms are
// subtracted from the u(i + k) below it.
void scatter_row(passes& p, std::size_t i, const double* r, std::size_t m, double d, double c,
                 double w)
{
    p.y[i] = p.y[i] + d * c;
    p.u[i] = w;
    for (std::size_t k = 1; k < m; ++k) {
        const double a = p.scale(r[k]);
        p.y[i + k] = p.y[i + k] + a * c;
        p.u[i + k] = p.u[i + k] - a * w;
    }
}

// The first pass, i ascending, from vectors s and t of +1 and -1 whose signs
// are chosen row by row:
//
//   y = R'^T s,  s(i) so that |y(i)| = |sum_{k<i} R'(k,i) s(k)| + |R'(i,i)|;
//   u = R'^-T t, t(i) so that |R'(i,i) u(i)| = |sum_{k<i} R'(k,i) u(k)| + 1,
//
// which keeps either from starting nearly orthogonal to the singular
// vector it looks for.  Also finds ends[i].
void first_pass(passes& p)
{
    std::fill(p.y, p.y + p.n, 0.0);
    std::fill(p.u, p.u + p.n, 0.0);
    for (std::size_t i = 0; i < p.n; ++i) {
        const double* r = p.row(i);
        std::size_t m = p.n - i;
        if (p.rows.bound) {
            const std::size_t bound = p.rows.bound(p.rows.context, i);
            m = std::min(m, bound > i ? bound - i : 1);
        }
        while (m > 1 && r[m - 1] == 0.0)
            --m;
        p.ends[i] = m;
        // y(i) holds sum_{k<i} R'(k,i) s(k) and u(i) holds -sum_{k<i}
        // R'(k,i) u(k), both from +0.0 in ascending k.
        const double d = p.scale(r[0]);
        const double s = (p.y[i] < 0) == (d < 0) ? 1.0 : -1.0;
        const double t = p.u[i] < 0 ? -1.0 : 1.0;
        scatter_row(p, i, r, m, d, s, (t + p.u[i]) / d);
    }
}

// i descending: y = R' x, y(i) = sum_{k>=i} R'(i,k) x(k) from +0.0 in
// ascending k, and u = R'^-1 u by back substitution, u(i) = (u(i) -
// sum_{k>i} R'(i,k) u(k)) / R'(i,i), the sum subtracted in ascending k.
void pass_down(passes& p)
{
    for (std::size_t i = p.n; i-- > 0;) {
        const double* r = p.row(i);
        const std::size_t m = p.ends[i];
        const double d = p.scale(r[0]);
        double dot = 0.0;
        dot = dot + d * p.x[i];
        double rest = p.u[i];
        for (std::size_t k = 1; k < m; ++k) {
            const double a = p.scale(r[k]);
            dot = dot + a * p.x[i + k];
            rest = rest - a * p.u[i + k];
        }
        p.y[i] = dot;
        p.u[i] = rest / d;
    }
}

// i ascending: y = R'^T x, each y(k) the sum of R'(i,k) x(i) over i
// ascending from +0.0, and u = R'^-T u by forward substitution, u(i)
// divided by R'(i,i) once every row above has been subtracted from it.
void pass_up(passes& p)
{
    std::fill(p.y, p.y + p.n, 0.0);
    for (std::size_t i = 0; i < p.n; ++i) {
        const double* r = p.row(i);
        const std::size_t m = p.ends[i];
        const double d = p.scale(r[0]);
        scatter_row(p, i, r, m, d, p.x[i], p.u[i] / d);
    }
}

// v divided by its norm; false when the norm is 0, inf or NaN.
bool normalise(double* v, std::size_t n, double& norm)
{
    norm = norm2(v, n);
    if (!(norm > 0) || std::isinf(norm))
        return false;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = v[i] / norm;
    return true;
}

bool holds_inf_or_nan(const passes& p)
{
    for (std::size_t i = 0; i < p.n; ++i) {
        const double* r = p.row(i);
        for (std::size_t k = 0; k < p.ends[i]; ++k)
            if (!std::isfinite(r[k]))
                return true;
    }
    return false;
}

// Two round trips of both power methods, after the start: enough on every
// system of the tests, and a fixed count keeps the bits fixed.
constexpr int round_trips = 2;

}  // namespace

condition_estimate estimate_condition(const triangle_rows& r, std::size_t n, double largest,
                                      double smallest, double* work, std::size_t* ends)
{
    condition_estimate c;
    if (n == 0 || smallest == 0)
        return c;
    if (!std::isfinite(largest) || !std::isfinite(smallest)) {
        c.what = condition_estimate::kind::not_finite;
        return c;
    }
    passes p{r, n, power_of_two(std::ilogb(largest)), ends, work, work + n, work + 2 * n};

    // Lower bounds of ||R'|| and ||R'^-1||, the best one each pass gives.
    double top = 0, inverse = 0, ny = 0, nu = 0;
    first_pass(p);
    bool finite = normalise(p.y, n, ny) && normalise(p.u, n, nu);
    if (finite) {
        const double root_n = std::sqrt(static_cast<double>(n));  // ||s||, ||t||
        top = ny / root_n;
        inverse = nu / root_n;
    }
    for (int trip = 0; finite && trip < round_trips; ++trip) {
        for (void (*pass)(passes&) : {pass_down, pass_up}) {
            std::swap(p.x, p.y);
            pass(p);
            finite = normalise(p.y, n, ny) && normalise(p.u, n, nu);
            if (!finite)
                break;
            top = std::max(top, ny);
            inverse = std::max(inverse, nu);
        }
    }
    if (!finite && holds_inf_or_nan(p)) {
        c.what = condition_estimate::kind::not_finite;
        return c;
    }
    c.what = condition_estimate::kind::estimated;
    if (!finite) {
        // A product or solve left the range of doubles: cond(A) lies beyond it.
        c.value = std::numeric_limits<double>::infinity();
        return c;
    }
    top = std::max(top, p.scale(largest));
    inverse = std::max(inverse, 1.0 / p.scale(smallest));
    c.value = std::max(top * inverse, largest / smallest);
    return c;
}

}  // namespace householder
