/*
 * Scans R's diagonal once for its first exact zero and its largest and smallest magnitudes.
 */
#include "householder/diagonal.h"

#include <cmath>
#include <limits>

namespace householder {

diagonal_summary summarise_diagonal(const triangle_rows& t)
{
    diagonal_summary d{t.n, 0.0, std::numeric_limits<double>::infinity()};
    bool nan = false;
    for (std::size_t i = 0; i < t.n; ++i) {
        const double r = std::fabs(t.diagonal(t.context, i));
        if (r == 0.0 && d.first_zero == t.n)
            d.first_zero = i;
        // fmax and fmin ignore NaN, so a NaN is tracked here and, at the end, overrides both
        // extremes.
        nan = nan || std::isnan(r);
        d.largest = std::fmax(d.largest, r);
        d.smallest = std::fmin(d.smallest, r);
    }
    if (nan)
        d.largest = d.smallest = std::numeric_limits<double>::quiet_NaN();
    return d;
}

}  // namespace householder
