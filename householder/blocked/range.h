// Sums of the blocked method that leave the double range although every
// term of them is finite.
//
// The reflectors have |u| <= 1, so a column whose entries are all below a
// limit cannot make a sum overflow: one reflection gives at most
// (2 count + 1) times its largest entry, a panel's product at most
// count nb^2 max(1, |T|) times it.  A column that reaches the limit, is
// finite, and comes out with an entry that is not is computed again from
// the column divided by 2^e, with e such that it is below the limit, and
// the results multiplied by 2^e: scaling by a power of two is exact, so
// every rounding is the one the same formulas make with unlimited range
// (up to entries that the scaling makes subnormal).  Elsewhere, and
// wherever an input, u, tau or T is inf or NaN, the plain arithmetic
// stands.  The rule looks at the column alone, so it is the same however
// the columns are shared.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "householder/blocked/definition.h"
#include "householder/matrix.h"

namespace householder::blocked {

// The limit of one reflection applied over `count` rows.
inline double reflection_limit(std::size_t count)
{
    return std::numeric_limits<double>::max() / (4.0 * static_cast<double>(count + 1));
}

// The limit of a panel's product over `count` rows, nb reflectors and T
// whose largest magnitude is tmax.
inline double panel_limit(std::size_t count, std::size_t nb, double tmax)
{
    const double n = static_cast<double>(nb);
    return std::numeric_limits<double>::max() /
           (4.0 * static_cast<double>(std::max<std::size_t>(count, 1)) * n * n * std::max(1.0, tmax));
}

// Whether in[0 .. count-1] is finite and reaches the limit; then e, the
// power of two that brings it below the limit.
inline bool needs_scaling(const double* in, std::size_t count, double limit, int& e)
{
    double largest = 0.0;
    for (std::size_t q = 0; q < count; ++q) {
        if (!std::isfinite(in[q]))
            return false;
        largest = std::max(largest, std::fabs(in[q]));
    }
    if (!(largest >= limit))
        return false;
    e = std::max(1, std::ilogb(largest) - std::ilogb(limit) + 1);
    return true;
}

// One reflection applied to a column again, scaled: `in` is the column
// before (q < rows.count, at rows rows[q], from the reflector's diagonal
// on), u(q) for q >= 1 at u[q * u_stride] (u(0) = 1), and out(q) at
// out[q * out_stride] receives
//
//   w = chunked sum of u(q) xs(q),  xs = in 2^-e
//   out(q) = (xs(q) - u(q) (tau w)) 2^e.
template <class U>
void redo_reflection(const double* in, U u, index_set rows, double tau, int e, double* out,
                     std::size_t out_stride, double* scaled)
{
    const std::size_t count = rows.count;
    for (std::size_t q = 0; q < count; ++q)
        scaled[q] = std::scalbn(in[q], -e);
    chunked_sum w;
    for (std::size_t q = 0; q < count; ++q)
        w.add(rows[q], u(q) * scaled[q]);
    const double t = tau * w.result();
    for (std::size_t q = 0; q < count; ++q)
        out[q * out_stride] = std::scalbn(scaled[q] - u(q) * t, e);
}

// A panel's product applied to a column again, scaled: `in` the column
// before over the panel's rows (q < rows.count), U(q, j) from u(q, j), T(l,
// j) at t[l * t_stride + j]; out(q) receives
//
//   W(j)  = chunked sum over q of U(q, j) xs(q),  xs = in 2^-e
//   W'(j) = sum over l <= j, ascending, of T(l, j) W(l)
//   out(q) = (xs(q) - sum over j, ascending, of U(q, j) W'(j)) 2^e
//
// each product fused with its addition, as the products fuse them.
// `work` holds rows.count + 2 nb doubles.
template <class U, class Out>
void redo_panel_column(const double* in, U u, index_set rows, std::size_t nb, const double* t,
                       std::size_t t_stride, int e, Out out, double* work)
{
    const std::size_t count = rows.count;
    double* scaled = work;
    double* w = work + count;
    double* w2 = w + nb;
    for (std::size_t q = 0; q < count; ++q)
        scaled[q] = std::scalbn(in[q], -e);
    for (std::size_t j = 0; j < nb; ++j) {
        chunked_sum sum;
        for (std::size_t q = 0; q < count; ++q)
            sum.add_product(rows[q], u(q, j), scaled[q]);
        w[j] = sum.result();
    }
    for (std::size_t j = 0; j < nb; ++j) {
        double s = 0.0;
        for (std::size_t l = 0; l <= j; ++l)
            s = std::fma(t[l * t_stride + j], w[l], s);
        w2[j] = s;
    }
    for (std::size_t q = 0; q < count; ++q) {
        double s = 0.0;
        for (std::size_t j = 0; j < nb; ++j)
            s = std::fma(u(q, j), w2[j], s);
        out(q) = std::scalbn(scaled[q] - s, e);
    }
}

}  // namespace householder::blocked
