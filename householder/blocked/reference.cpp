#include "householder/blocked/reference.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "householder/blocked/definition.h"
#include "householder/blocked/range.h"
#include "householder/blocked/reflector.h"

namespace householder::blocked {

void reference_triangularise(matrix_ref a, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs)
{
    const auto A = [&](std::size_t i, std::size_t j) -> double& { return row_of(a, i, n)[j]; };
    std::vector<std::size_t> S;
    std::vector<double> x, in, out, scratch;
    for (std::size_t k0 = 0; k0 < n; k0 += panel_width) {
        const std::size_t nb = std::min(panel_width, n - k0), k1 = k0 + nb;

        // The rows the panel reaches.
        S.clear();
        for (std::size_t i = k0; i < n; ++i) {
            bool reached = i < k1;
            for (std::size_t c = k0; c < k1 && !reached; ++c)
                reached = !(A(i, c) == 0.0);
            if (reached)
                S.push_back(i);
        }
        const std::size_t count = S.size();
        scratch.assign(2 * count + 2 * nb, 0.0);

        // U(q, j): 0 above the diagonal, 1 on it, the reflector below.
        const auto U = [&](std::size_t q, std::size_t j) {
            const std::size_t i = S[q];
            return i < k0 + j ? 0.0 : i == k0 + j ? 1.0 : A(i, k0 + j);
        };

        // The reflections, each applied within the panel from its row down.
        std::vector<double> tau(nb, 0.0);
        bool applies = false;
        for (std::size_t j = 0; j < nb; ++j) {
            const std::size_t k = k0 + j, m = count - j;
            const index_set rows(S.data() + j, m);
            x.resize(m);
            for (std::size_t q = 0; q < m; ++q)
                x[q] = A(S[j + q], k);
            reflector r;
            if (!make_reflector(x.data(), 1, rows, r))
                continue;
            tau[j] = r.tau;
            applies = applies || r.tau != 0.0;
            A(k, k) = r.beta;
            for (std::size_t q = 1; q < m; ++q)
                A(S[j + q], k) = x[q];
            const auto u = [&](std::size_t q) { return q == 0 ? 1.0 : A(S[j + q], k); };
            bool finite = std::isfinite(r.tau);
            for (std::size_t q = 1; q < m; ++q)
                finite = finite && std::isfinite(u(q));
            for (std::size_t c = k + 1; c < k1; ++c) {
                in.resize(m);
                for (std::size_t q = 0; q < m; ++q)
                    in[q] = A(S[j + q], c);
                chunked_sum w;
                for (std::size_t q = 0; q < m; ++q)
                    w.add(S[j + q], u(q) * in[q]);
                const double t = r.tau * w.result();
                bool overflowed = false;
                for (std::size_t q = 0; q < m; ++q) {
                    A(S[j + q], c) = in[q] - u(q) * t;
                    overflowed = overflowed || !std::isfinite(A(S[j + q], c));
                }
                int e = 0;
                if (finite && overflowed && needs_scaling(in.data(), m, reflection_limit(m), e)) {
                    out.resize(m);
                    redo_reflection(in.data(), u, rows, r.tau, e, out.data(), 1, scratch.data());
                    for (std::size_t q = 0; q < m; ++q)
                        A(S[j + q], c) = out[q];
                }
            }
        }
        if (!applies)
            continue;

        // T.
        std::vector<double> T(nb * nb, 0.0), z(nb);
        for (std::size_t j = 0; j < nb; ++j) {
            T[j * nb + j] = tau[j];
            for (std::size_t l = 0; l < j; ++l) {
                chunked_sum sum;
                for (std::size_t q = 0; q < count; ++q)
                    sum.add(S[q], U(q, l) * U(q, j));
                z[l] = sum.result();
            }
            for (std::size_t l = 0; l < j; ++l) {
                double y = 0.0;
                for (std::size_t i = l; i < j; ++i)
                    y = T[l * nb + i] * z[i] + y;
                T[l * nb + j] = -(tau[j] * y);
            }
        }
        bool finite = true;
        double tmax = 0.0;
        for (double t : T) {
            finite = finite && std::isfinite(t);
            tmax = std::max(tmax, std::fabs(t));
        }
        for (std::size_t q = 0; q < count; ++q)
            for (std::size_t j = 0; j < nb; ++j)
                finite = finite && std::isfinite(U(q, j));
        const double limit = panel_limit(count, nb, tmax);

        // Every column after the panel, and every column of B, except those
        // that hold nothing but exact zeros in the rows of S.
        const std::size_t columns = n - k1 + (b ? rhs : 0);
        for (std::size_t col = 0; col < columns; ++col) {
            const bool of_a = col < n - k1;
            const auto C = [&](std::size_t q) -> double& {
                return of_a ? A(S[q], k1 + col) : b[S[q] * b_stride + (col - (n - k1))];
            };
            in.resize(count);
            bool zero = true;
            for (std::size_t q = 0; q < count; ++q) {
                in[q] = C(q);
                zero = zero && in[q] == 0.0;
            }
            if (zero)
                continue;
            std::vector<double> W(nb), W2(nb);
            for (std::size_t j = 0; j < nb; ++j) {
                chunked_sum sum;
                for (std::size_t q = 0; q < count; ++q)
                    sum.add(S[q], U(q, j) * in[q]);
                W[j] = sum.result();
            }
            for (std::size_t j = 0; j < nb; ++j) {
                double s = 0.0;
                for (std::size_t l = 0; l <= j; ++l)
                    s = T[l * nb + j] * W[l] + s;
                W2[j] = s;
            }
            bool overflowed = false;
            for (std::size_t q = 0; q < count; ++q) {
                double s = 0.0;
                for (std::size_t j = 0; j < nb; ++j)
                    s = U(q, j) * W2[j] + s;
                C(q) = in[q] - s;
                overflowed = overflowed || !std::isfinite(C(q));
            }
            int e = 0;
            if (finite && overflowed && needs_scaling(in.data(), count, limit, e))
                redo_panel_column(in.data(), U, index_set(S.data(), count), nb, T.data(), nb, e, C,
                                  scratch.data());
        }
    }
}

}  // namespace householder::blocked
