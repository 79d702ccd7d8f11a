#include "householder/triangular.h"

namespace householder {

bool degenerate(const system_storage& s)
{
    for (std::size_t i = 0; i < s.n; ++i)
        if (row_of(s.a, i, s.n)[i] == 0.0)
            return true;
    return false;
}

void back_substitute(const system_storage& s, double* x)
{
    for (std::size_t i = s.n; i-- > 0;) {
        const double* ai = row_of(s.a, i, s.n);
        double xi = s.b[i];
        for (std::size_t c = i + 1; c < s.n; ++c)
            xi = xi - x[c] * ai[c];
        x[i] = xi / ai[i];
    }
}

}  // namespace householder
