#include "householder/blocked/form_t.h"

#include <algorithm>
#include <cmath>

#include "householder/blocked/range.h"

namespace householder::blocked {

void form_t(reflector_set& p, const double* g, std::size_t g_stride, bool u_finite, double* scratch)
{
    const std::size_t nb = p.nb, ts = p.t_stride;
    bool finite = true;
    double tmax = 0.0;
    // T is kept transposed in scratch as well (tt[i * panel_width + l] =
    // T(l, i)), so that the sums of a column j, y(l) for every l, go on
    // side by side: for i ascending, y(l) += T(l, i) G(i, j) for each l <= i,
    // each y(l) adding its terms in ascending i.  While T is finite, a term
    // whose G(i, j) is an exact zero is +-0.0, which no sum from +0.0 is
    // changed by: such an i is passed over (the reflectors of a banded
    // system meet few others).
    double* tt = scratch;
    double y[panel_width];
    for (std::size_t j = 0; j < nb; ++j) {
        const double tau = p.tau[j];
        std::fill(y, y + j, 0.0);
        for (std::size_t i = 0; i < j; ++i) {
            const double gij = g[i * g_stride + j];
            if (finite && gij == 0.0)
                continue;
            const double* ti = tt + i * panel_width;
            for (std::size_t l = 0; l <= i; ++l)
                y[l] = ti[l] * gij + y[l];
        }
        double* tj = tt + j * panel_width;
        for (std::size_t l = 0; l < j; ++l)
            tj[l] = -(tau * y[l]);
        tj[j] = tau;
        for (std::size_t l = 0; l <= j; ++l) {
            p.t[l * ts + j] = tj[l];
            finite = finite && std::isfinite(tj[l]);
            tmax = std::max(tmax, std::fabs(tj[l]));
        }
        for (std::size_t l = j + 1; l < nb; ++l)
            p.t[l * ts + j] = 0.0;
    }
    p.finite = finite && u_finite;
    p.limit = panel_limit(p.rows.count, nb, tmax);
}

}  // namespace householder::blocked
