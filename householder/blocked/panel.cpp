#include "householder/blocked/panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "householder/blocked/range.h"

namespace householder::blocked {

std::size_t chunk_boundaries(index_set rows, std::size_t* starts)
{
    std::size_t chunks = 0;
    for (std::size_t q = 0; q < rows.count; ++q)
        if (q == 0 || chunk_of(rows[q]) != chunk_of(rows[q - 1]))
            starts[chunks++] = q;
    starts[chunks] = rows.count;
    return chunks;
}

void form_t(panel& p, const double* g, std::size_t g_stride, bool u_finite)
{
    const std::size_t nb = p.nb, ts = p.t_stride;
    bool finite = true;
    double tmax = 0.0;
    // While T is finite, a term whose G(i, j) is an exact zero is +-0.0,
    // which no sum from +0.0 is changed by: only the other terms are
    // added (the reflectors of a banded system meet few others).
    std::size_t meet[panel_width];
    for (std::size_t j = 0; j < nb; ++j) {
        const double tau = p.tau[j];
        for (std::size_t l = j + 1; l < nb; ++l)
            p.t[l * ts + j] = 0.0;
        p.t[j * ts + j] = tau;
        std::size_t met = 0;
        for (std::size_t i = 0; i < j; ++i)
            if (!finite || !(g[i * g_stride + j] == 0.0))
                meet[met++] = i;
        for (std::size_t l = 0; l < j; ++l) {
            double y = 0.0;
            for (std::size_t x = 0; x < met; ++x)
                if (const std::size_t i = meet[x]; i >= l)
                    y = p.t[l * ts + i] * g[i * g_stride + j] + y;
            p.t[l * ts + j] = -(tau * y);
        }
        for (std::size_t l = 0; l <= j; ++l) {
            const double x = p.t[l * ts + j];
            finite = finite && std::isfinite(x);
            tmax = std::max(tmax, std::fabs(x));
        }
    }
    p.finite = finite && u_finite;
    p.limit = panel_limit(p.rows.count, nb, tmax);
}

}  // namespace householder::blocked
