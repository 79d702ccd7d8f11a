#include "householder/condition.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
    // x * first * second, the second factor left out when it is 1, which
    // changes no bit.
    double operator()(double x) const { return second == 1 ? x * first : x * first * second; }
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

// At most this many steps of each bidiagonalization: on the tests' systems
// both settled within 19.
constexpr int most_steps = 30;

// A norm has settled when this many steps in a row raised its bound by
// less than `settled_rise`, relatively.  A single small rise is no proof: a
// start nearly orthogonal to the top singular vector can stall a few steps
// before the bound moves on.
constexpr int settled_steps = 4;
constexpr double settled_rise = 1e-3;

// The largest singular value of the bidiagonal matrix B with e[0], e[2], ...
// on its diagonal and e[1], e[3], ... to their right (count entries, the
// last row's right neighbour included when count is even).  It is the
// largest eigenvalue of the symmetric tridiagonal matrix T of order count +
// 1 with a zero diagonal and e beside it, found by bisection: the number of
// eigenvalues of T below x is the number of negative pivots of T - x I
// (its LDL^T, Sylvester's law of inertia).  T is scaled by the power of two
// of max|e| so that no square overflows; the search starts from max|e|, a
// lower bound of the norm of any matrix that holds it, and the lower end of
// the final interval is returned, so that the result is a lower bound too
// but for the rounding of the pivots.
double largest_singular_value(const double* e, std::size_t count)
{
    double top = 0;
    for (std::size_t i = 0; i < count; ++i)
        top = std::max(top, std::fabs(e[i]));
    if (top == 0)
        return 0;
    const int scale = std::ilogb(top);
    double squares[2 * most_steps];
    for (std::size_t i = 0; i < count; ++i) {
        const double s = std::scalbn(e[i], -scale);
        squares[i] = s * s;
    }
    // A pivot that comes out 0 is taken as this small negative number, as
    // LAPACK's bisection does: the count stays right up to rounding.
    const double smallest_pivot = std::numeric_limits<double>::min();
    const auto all_below = [&](double x) {
        double pivot = -x;
        std::size_t negative = 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (pivot == 0)
                pivot = -smallest_pivot;
            pivot = -x - squares[i] / pivot;
            negative += pivot < 0;
        }
        return negative == count + 1;
    };
    double lo = std::scalbn(top, -scale);  // in [1, 2)
    double hi = 2 * lo;                    // Gershgorin: two neighbours at most
    for (int i = 0; i < 64 && hi - lo > lo * 0x1p-50; ++i) {
        const double mid = lo + (hi - lo) / 2;
        if (all_below(mid))
            hi = mid;
        else
            lo = mid;
    }
    return std::scalbn(lo, scale);
}

// Golub-Kahan bidiagonalization of one operator M (R' or R'^-1), the
// Lanczos method for its largest singular value:
//
//   alpha(j) u(j)     = M v(j) - beta(j) u(j-1)
//   beta(j+1) v(j+1)  = M^T u(j) - alpha(j) v(j)
//
// from a unit v(1), u(0) = 0.  With U and V the orthonormal u and v made so
// far, U^T M V is the bidiagonal matrix of the alphas and betas, so its
// largest singular value is a lower bound of ||M||; it rises toward ||M||
// in far fewer steps than the power method's quotient, which sees only the
// latest vector.  v, u and t (scratch) hold n entries each.
struct bidiagonalization {
    double* v;
    double* u;
    double* t;
    double beta = 0;                 // beta(j), for the next step down
    double e[2 * most_steps] = {};   // alpha(1), beta(2), alpha(2), ...
    std::size_t count = 0;
    double bound = 0;                // the largest singular value so far
    int quiet = 0;                   // steps in a row that raised it little
    bool settled = false;

    void add(double value) { e[count++] = value; }

    // After a step: the bound of all the alphas and betas so far.
    void take_bound()
    {
        const double b = largest_singular_value(e, count);
        quiet = b <= bound * (1 + settled_rise) ? quiet + 1 : 0;
        bound = std::max(bound, b);
        if (quiet >= settled_steps)
            settled = true;
    }
};

// The passes over R' = 2^-e R, 2^e the power of two of max|R(i,i)|, so that
// R' has entries of about 1 on its diagonal and no product or solve leaves
// the range of doubles unless cond(A) itself lies beyond it: `top`
// bidiagonalizes R' (products by R' down, by R'^T up), `inverse` R'^-1
// (back substitution by R' down, forward substitution by R'^T up).
struct passes {
    triangle_rows rows;
    std::size_t n;
    power_of_two scale;
    std::size_t* ends;  // entries of row i from the diagonal to its last non-zero
    bidiagonalization top, inverse;

    const double* row(std::size_t i) const { return rows.row(rows.context, i); }
};

// The first pass, i ascending, for both starts, from vectors s and t of +1
// and -1 whose signs are chosen row by row:
//
//   top.v     = R'^T s,  s(i) so that |v(i)| = |sum_{k<i} R'(k,i) s(k)| + |R'(i,i)|;
//   inverse.v = R'^-T t, t(i) so that |R'(i,i) v(i)| = |sum_{k<i} R'(k,i) v(k)| + 1,
//
// which keeps either from starting nearly orthogonal to the singular
// vector it looks for.  Also finds ends[i].
void first_pass(passes& p)
{
    double* y = p.top.v;
    double* w = p.inverse.v;
    std::fill(y, y + p.n, 0.0);
    std::fill(w, w + p.n, 0.0);
    const auto row = [&](std::size_t i) {
        const double* r = p.row(i);
        std::size_t m = p.n - i;
        if (p.rows.bound) {
            const std::size_t bound = p.rows.bound(p.rows.context, i);
            m = std::min(m, bound > i ? bound - i : 1);
        }
        while (m > 1 && r[m - 1] == 0.0)
            --m;
        p.ends[i] = m;
        // y(i) holds sum_{k<i} R'(k,i) s(k) and w(i) holds -sum_{k<i}
        // R'(k,i) w(k), both from +0.0 in ascending k.
        const double d = p.scale(r[0]);
        const double s = (y[i] < 0) == (d < 0) ? 1.0 : -1.0;
        const double t = w[i] < 0 ? -1.0 : 1.0;
        const double wi = (t + w[i]) / d;
        y[i] = y[i] + d * s;
        w[i] = wi;
        for (std::size_t k = 1; k < m; ++k) {
            const double a = p.scale(r[k]);
            y[i + k] = y[i + k] + a * s;
            w[i + k] = w[i + k] - a * wi;
        }
    };
    double* const written[] = {y, w};
    rows_up(p.rows, row, written, 2, false);
}

// i descending, for the sides not settled: top.u = R' v - beta u, R' v(i)
// = sum_{k>=i} R'(i,k) v(k) from +0.0 in ascending k; inverse.t = R'^-1 v
// by back substitution, t(i) = (v(i) - sum_{k>i} R'(i,k) t(k)) / R'(i,i),
// the sum subtracted in ascending k, and inverse.u = t - beta u.
void pass_down(passes& p)
{
    bidiagonalization& a = p.top;
    bidiagonalization& b = p.inverse;
    const bool top = !a.settled, inverse = !b.settled;
    const auto row = [&](std::size_t i) {
        const double* r = p.row(i);
        const std::size_t m = p.ends[i];
        const double d = p.scale(r[0]);
        double dot = 0.0;
        dot = dot + d * a.v[i];
        double rest = b.v[i];
        // Both sums in one loop when both sides go on: each is a chain of
        // dependent additions, and the two chains overlap.
        if (top && inverse) {
            for (std::size_t k = 1; k < m; ++k) {
                const double e = p.scale(r[k]);
                dot = dot + e * a.v[i + k];
                rest = rest - e * b.t[i + k];
            }
        } else if (top) {
            for (std::size_t k = 1; k < m; ++k)
                dot = dot + p.scale(r[k]) * a.v[i + k];
        } else {
            for (std::size_t k = 1; k < m; ++k)
                rest = rest - p.scale(r[k]) * b.t[i + k];
        }
        if (top)
            a.u[i] = dot - a.beta * a.u[i];
        if (inverse) {
            b.t[i] = rest / d;
            b.u[i] = b.t[i] - b.beta * b.u[i];
        }
    };
    double* const written[] = {a.u, b.t, b.u};
    rows_down(p.rows, row, written, 3);
}

// i ascending, for the sides not settled: top.t = R'^T u, each t(k) the
// sum of R'(i,k) u(i) over i ascending from +0.0; inverse.t = R'^-T u by
// forward substitution, t(i) divided by R'(i,i) once every row above has
// been subtracted from it.  Then v = t - alpha v for both.
void pass_up(passes& p, double top_alpha, double inverse_alpha)
{
    bidiagonalization& a = p.top;
    bidiagonalization& b = p.inverse;
    const bool top = !a.settled, inverse = !b.settled;
    if (top)
        std::fill(a.t, a.t + p.n, 0.0);
    if (inverse)
        std::copy(b.u, b.u + p.n, b.t);
    const auto row = [&](std::size_t i) {
        const double* r = p.row(i);
        const std::size_t m = p.ends[i];
        const double d = p.scale(r[0]);
        const double c = top ? a.u[i] : 0.0;
        if (top)
            a.t[i] = a.t[i] + d * c;
        const double w = inverse ? b.t[i] / d : 0.0;
        if (inverse)
            b.t[i] = w;
        // Both sides in one loop when both go on, each entry of R read once
        // for both; every entry of t is still its own sum, in i ascending.
        double* const at = a.t + i;
        double* const bt = b.t + i;
        if (top && inverse) {
            for (std::size_t k = 1; k < m; ++k) {
                const double e = p.scale(r[k]);
                at[k] = at[k] + e * c;
                bt[k] = bt[k] - e * w;
            }
        } else if (top) {
            for (std::size_t k = 1; k < m; ++k)
                at[k] = at[k] + p.scale(r[k]) * c;
        } else if (inverse) {
            for (std::size_t k = 1; k < m; ++k)
                bt[k] = bt[k] - p.scale(r[k]) * w;
        }
    };
    double* const written[] = {a.t, b.t};
    rows_up(p.rows, row, written, 2, false);
    for (std::size_t i = 0; top && i < p.n; ++i)
        a.v[i] = a.t[i] - top_alpha * a.v[i];
    for (std::size_t i = 0; inverse && i < p.n; ++i)
        b.v[i] = b.t[i] - inverse_alpha * b.v[i];
}

enum class scaled { unit, zero, not_finite };

// v divided by its norm, which goes to `norm`; `zero` when the norm is 0
// (v is left as it is), `not_finite` when it is inf or NaN.
scaled normalise(double* v, std::size_t n, double& norm)
{
    norm = norm2(v, n);
    if (!std::isfinite(norm))
        return scaled::not_finite;
    if (norm == 0)
        return scaled::zero;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = v[i] / norm;
    return scaled::unit;
}

// One half-step of a side that is not settled: alpha or beta from the
// vector just made.  A zero ends the side (its Krylov space is invariant,
// and all it holds is found); false when the vector is not finite.
bool take_norm(bidiagonalization& side, double* vector, std::size_t n, double& norm)
{
    if (side.settled) {
        norm = 0;
        return true;
    }
    switch (normalise(vector, n, norm)) {
    case scaled::not_finite:
        return false;
    case scaled::zero:
        side.take_bound();
        side.settled = true;
        return true;
    case scaled::unit:
        side.add(norm);
        return true;
    }
    return true;
}

bool holds_inf_or_nan(const passes& p)
{
    return any_row(p.rows, [&](std::size_t i) {
        const double* r = p.row(i);
        for (std::size_t k = 0; k < p.ends[i]; ++k)
            if (!std::isfinite(r[k]))
                return true;
        return false;
    });
}

// Steps of both bidiagonalizations, a pass down and a pass up each, until
// both have settled; false when a vector left the range of doubles.
bool bidiagonalize(passes& p)
{
    const std::size_t n = p.n;
    std::fill(p.top.u, p.top.u + n, 0.0);
    std::fill(p.inverse.u, p.inverse.u + n, 0.0);
    for (int step = 0; step < most_steps && !(p.top.settled && p.inverse.settled); ++step) {
        pass_down(p);
        double top_alpha, inverse_alpha;
        if (!take_norm(p.top, p.top.u, n, top_alpha) || !take_norm(p.inverse, p.inverse.u, n, inverse_alpha))
            return false;
        pass_up(p, top_alpha, inverse_alpha);
        for (bidiagonalization* side : {&p.top, &p.inverse}) {
            if (side->settled)
                continue;
            double beta;
            if (!take_norm(*side, side->v, n, beta))
                return false;
            side->beta = beta;
            if (!side->settled)
                side->take_bound();
        }
    }
    return true;
}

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
    passes p{r, n, power_of_two(std::ilogb(largest)), ends, {}, {}};
    p.top.v = work;
    p.top.u = work + n;
    p.top.t = work + 2 * n;
    p.inverse.v = work + 3 * n;
    p.inverse.u = work + 4 * n;
    p.inverse.t = work + 5 * n;

    // Lower bounds of ||R'|| and ||R'^-1||: the starts' quotients, then
    // the bidiagonalizations'.
    double top = 0, inverse = 0, ny = 0, nw = 0;
    first_pass(p);
    bool finite = normalise(p.top.v, n, ny) == scaled::unit && normalise(p.inverse.v, n, nw) == scaled::unit;
    if (finite) {
        const double root_n = std::sqrt(static_cast<double>(n));  // ||s||, ||t||
        top = ny / root_n;
        inverse = nw / root_n;
        finite = bidiagonalize(p);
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
    top = std::max({top, p.top.bound, p.scale(largest)});
    inverse = std::max({inverse, p.inverse.bound, 1.0 / p.scale(smallest)});
    c.value = std::max(top * inverse, largest / smallest);
    return c;
}

}  // namespace householder
