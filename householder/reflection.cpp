#include "householder/reflection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace householder {

namespace {

// Below this a sum of squares may have lost bits to underflow (its terms
// are then subnormal or zero); above DBL_MAX it has overflowed.
constexpr double smallest_safe_sum = 0x1p-970;

bool in_range(double sum)
{
    return sum >= smallest_safe_sum && sum <= std::numeric_limits<double>::max();
}

bool all_finite(const double* x, std::size_t m)
{
    for (std::size_t i = 0; i < m; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// The largest exponent (as ilogb gives it) among the non-zero x[i].
int largest_exponent(const double* x, std::size_t m)
{
    int e = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < m; ++i)
        if (x[i] != 0.0)
            e = std::max(e, std::ilogb(x[i]));
    return e;
}

// start + x(0)^2 + x(1)^2 + ..., one term at a time.
double add_squares(double start, const double* x, std::size_t m)
{
    double sum = start;
    for (std::size_t i = 0; i < m; ++i)
        sum = sum + x[i] * x[i];
    return sum;
}

// v = (head, x(1), ..., x(m-1)) / sqrt(lambda2); x may be v itself.
void unit_vector(double head, const double* x, std::size_t m, double lambda2, double* v)
{
    const double s = 1.0 / std::sqrt(lambda2);
    v[0] = head * s;
    for (std::size_t j = 1; j < m; ++j)
        v[j] = s * x[j];
}

// The reflection of a column whose plain sums left the double range: the
// plain formulas on exactly scaled copies.  With E = 2^e from the largest
// entry,
//
//   nu = E * sqrt(sum (col(i)/E)^2),   head = nu + col(0),
//
// and with G = 2^g from the largest of head and col(1..),
//
//   u = (head, col(1), ...) / G,   v = u / sqrt(sum u(i)^2).
//
// Scaling by a power of two is exact, so every rounding is the one that the
// plain formulas would make with unlimited range; only terms far too small
// to reach the last bit of a sum can be lost.  col is finite, and col(1..)
// is not all zero.  v serves as scratch for the scaled copies.
double reflection_vector_scaled(const double* col, std::size_t m, double* v, double* cancellation)
{
    const int e = largest_exponent(col, m);
    for (std::size_t i = 0; i < m; ++i)
        v[i] = std::scalbn(col[i], -e);
    const double nu_e = std::sqrt(add_squares(0.0, v, m));
    const double head_e = nu_e + v[0];  // head / E

    int g = largest_exponent(col + 1, m - 1);
    if (head_e != 0.0)
        g = std::max(g, std::ilogb(head_e) + e);
    v[0] = std::scalbn(head_e, e - g);
    for (std::size_t i = 1; i < m; ++i)
        v[i] = std::scalbn(col[i], -g);

    const double lambda2_g = add_squares(v[0] * v[0], v + 1, m - 1);  // (lambda / G)^2
    unit_vector(v[0], v, m, lambda2_g, v);
    if (cancellation)
        *cancellation = std::scalbn(nu_e / std::sqrt(lambda2_g), e - g);
    return std::scalbn(nu_e, e);
}

}  // namespace

double reflection_vector(const double* col, std::size_t m, double* v, double* cancellation)
{
    const double sigma = add_squares(0.0, col, m);
    const double nu = std::sqrt(sigma);
    const double head = nu + col[0];
    const double lambda2 = add_squares(head * head, col + 1, m - 1);

    // Squares out of range: solve the column from scaled copies instead.
    // Columns holding inf or NaN keep the plain arithmetic.
    if (!(in_range(sigma) && in_range(lambda2)) && all_finite(col, m))
        return reflection_vector_scaled(col, m, v, cancellation);

    unit_vector(head, col, m, lambda2, v);
    if (cancellation)
        *cancellation = nu / std::sqrt(lambda2);
    return nu;
}

void reflection_matrix(const double* v, index_set entries, const view& h)
{
    for (std::size_t p = 0; p < entries.count; ++p) {
        const std::size_t c = entries[p];
        double* hc = h.row(c);
        if (entries.index) {
            for (std::size_t q = 0; q < entries.count; ++q) {
                const std::size_t r = entries.index[q];
                hc[r] = reflection_entry(v[c], v[r], false);
            }
        } else {
            for (std::size_t r = 0; r < entries.count; ++r)
                hc[r] = reflection_entry(v[c], v[r], false);
        }
        hc[c] = reflection_entry(v[c], v[c], true);
    }
}

}  // namespace householder
