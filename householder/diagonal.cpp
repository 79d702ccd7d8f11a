#include "householder/diagonal.h"

#include <cmath>
#include <limits>

namespace householder {

diagonal_summary summarise_diagonal(const system_storage& s)
{
    diagonal_summary d{s.n, 0.0, std::numeric_limits<double>::infinity()};
    bool nan = false;
    for (std::size_t i = 0; i < s.n; ++i) {
        const double r = std::fabs(row_of(s.a, i, s.n)[i]);
        if (r == 0.0 && d.first_zero == s.n)
            d.first_zero = i;
        nan = nan || std::isnan(r);
        d.largest = std::fmax(d.largest, r);
        d.smallest = std::fmin(d.smallest, r);
    }
    if (nan)
        d.largest = d.smallest = std::numeric_limits<double>::quiet_NaN();
    return d;
}

}  // namespace householder
