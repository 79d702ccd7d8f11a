/*
 * Runs the blocked reduction in plain loops: A as a whole and each column of B are first scaled by
 * a power of two from scale_exponent, then A is walked in panels of panel_width columns. For each
 * panel it gathers the rows S the panel reaches and makes each reflector with make_reflector,
 * applying it inside its block_width block. It then applies each block's compact WY form to the
 * panel's later columns, and finally the panel's T to every later column of A and every column of
 * B. The lambdas U, form_T and apply_set share the panel's S, count, tau and scratch, so they hold
 * only within one panel iteration. A column that overflows from finite input is computed again,
 * scaled, through range.h.
 */
#include "householder/blocked/reference.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "householder/blocked/definition.h"
#include "householder/blocked/kept_panels.h"
#include "householder/blocked/range.h"
#include "householder/blocked/reflector.h"

namespace householder::blocked {

void reference_triangularise(matrix_ref a, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs, int* a_exponent, int* b_exponents)
{
    // The square case is the general one with m = n and no log.
    reference_triangularise(a, n, n, b, b_stride, rhs, a_exponent, b_exponents, nullptr);
}

void reference_triangularise(matrix_ref a, std::size_t m, std::size_t n, double* b, std::size_t b_stride,
                             std::size_t rhs, int* a_exponent, int* b_exponents, panel_log* log)
{
    // Rows have n doubles even when m > n, and the reference lets the scaling and the reflections
    // write straight into a.
    const auto A = [&](std::size_t i, std::size_t j) -> double& { return row_of(a, i, n)[j]; };

    // A, and each column of B, scaled near the top of the range.
    const auto largest_finite = [](double largest, double x) {
        // inf and NaN are skipped so they do not set the scale; an all-zero or all-nonfinite
        // matrix hands largest = 0 to scale_exponent.
        return std::isfinite(x) ? std::max(largest, std::fabs(x)) : largest;
    };
    double largest = 0;
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j)
            largest = largest_finite(largest, A(i, j));
    *a_exponent = scale_exponent(largest, m);
    // scalbn by -a_exponent is exact unless an entry falls into the subnormal range.
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j)
            A(i, j) = std::scalbn(A(i, j), -*a_exponent);
    // With b null the loop ends at once, and b_exponents is not written.
    for (std::size_t j = 0; b && j < rhs; ++j) {
        largest = 0;
        for (std::size_t i = 0; i < m; ++i)
            largest = largest_finite(largest, b[i * b_stride + j]);
        b_exponents[j] = scale_exponent(largest, m);
        for (std::size_t i = 0; i < m; ++i)
            b[i * b_stride + j] = std::scalbn(b[i * b_stride + j], -b_exponents[j]);
    }

    std::vector<std::size_t> S;
    std::vector<double> x, in, out, scratch;
    // The last panel takes what remains: n = 2 panel_width + 5 gives two full panels and one of 5
    // columns.
    for (std::size_t k0 = 0; k0 < n; k0 += panel_width) {
        const std::size_t nb = std::min(panel_width, n - k0), k1 = k0 + nb;

        // The rows the panel reaches.
        S.clear();
        for (std::size_t i = k0; i < m; ++i) {
            // Rows k0 .. k1-1 join S whatever they hold; a row below joins if any panel column
            // there is not an exact zero, and !(x == 0.0) counts NaN. Scanning ascending makes S
            // ascending with S[j] = k0 + j for j < nb.
            bool reached = i < k1;
            for (std::size_t c = k0; c < k1 && !reached; ++c)
                reached = !(A(i, c) == 0.0);
            if (reached)
                S.push_back(i);
        }
        const std::size_t count = S.size();
        // redo_reflection needs count doubles and redo_panel_column rows + 2 nb, so 2 count + 2 nb
        // covers either.
        scratch.assign(2 * count + 2 * nb, 0.0);
        // A column left as it is keeps tau 0, which form_T and U then read as a reflector that
        // changes nothing.
        std::vector<double> tau(nb, 0.0);

        // U(q, j) for the panel's reflector j: 0 above its diagonal, 1 on it,
        // the reflector below.
        const auto U = [&](std::size_t q, std::size_t j) {
            const std::size_t i = S[q];
            // Since S[j] = k0 + j, comparing the row with k0 + j tells above, on, or below
            // reflector j's diagonal.
            return i < k0 + j ? 0.0 : i == k0 + j ? 1.0 : A(i, k0 + j);
        };

        // T of the reflectors j0 .. j0+m-1 over the rows S[q0 ..], into T
        // (m x m).
        const auto form_T = [&](std::size_t q0, std::size_t j0, std::size_t m, std::vector<double>& T) {
            // T is built column by column: T(j, j) = tau_j, and T(l, j) = -tau_j times the sum
            // over i in l .. j-1 of T(l, i) z(i), where z(l) = U_l' U_j is chunk-summed over
            // positions q0 on.
            T.assign(m * m, 0.0);
            std::vector<double> z(m);
            for (std::size_t j = 0; j < m; ++j) {
                T[j * m + j] = tau[j0 + j];
                for (std::size_t l = 0; l < j; ++l) {
                    chunked_sum sum;
                    for (std::size_t q = q0; q < count; ++q)
                        sum.add_product(S[q], U(q, j0 + l), U(q, j0 + j));
                    z[l] = sum.result();
                }
                for (std::size_t l = 0; l < j; ++l) {
                    double y = 0.0;
                    for (std::size_t i = l; i < j; ++i)
                        y = T[l * m + i] * z[i] + y;
                    T[l * m + j] = -(tau[j0 + j] * y);
                }
            }
        };

        // The reflectors j0 .. j0+m-1, with T, applied over the rows S[q0 ..]
        // to column C (C(q) its entry in row S[q]).
        const auto apply_set = [&](std::size_t q0, std::size_t j0, std::size_t m, const std::vector<double>& T,
                                   const std::function<double&(std::size_t)>& C) {
            // The scaled redo needs every T and U entry finite; tmax feeds panel_limit.
            bool finite = true;
            double tmax = 0.0;
            for (double t : T) {
                finite = finite && std::isfinite(t);
                tmax = std::max(tmax, std::fabs(t));
            }
            for (std::size_t q = q0; q < count; ++q)
                for (std::size_t j = 0; j < m; ++j)
                    finite = finite && std::isfinite(U(q, j0 + j));
            // in keeps the column as it was before the update, positions q0 .. count-1, so the
            // redo can start from it.
            const std::size_t rows = count - q0;
            in.resize(rows);
            bool zero = true;
            for (std::size_t q = 0; q < rows; ++q) {
                in[q] = C(q0 + q);
                zero = zero && in[q] == 0.0;
            }
            // A column that is zero over these rows is left exactly as it stood.
            if (zero)
                return;
            std::vector<double> W(m), W2(m);
            // W = U' C by chunked sums, W2(j) = sum over l <= j of T(l, j) W(l) with fma, then C -
            // U W2 with fma; redo_panel_column repeats these steps on the scaled column.
            for (std::size_t j = 0; j < m; ++j) {
                chunked_sum sum;
                for (std::size_t q = 0; q < rows; ++q)
                    sum.add_product(S[q0 + q], U(q0 + q, j0 + j), in[q]);
                W[j] = sum.result();
            }
            for (std::size_t j = 0; j < m; ++j) {
                double s = 0.0;
                for (std::size_t l = 0; l <= j; ++l)
                    s = std::fma(T[l * m + j], W[l], s);
                W2[j] = s;
            }
            bool overflowed = false;
            for (std::size_t q = 0; q < rows; ++q) {
                double s = 0.0;
                for (std::size_t j = 0; j < m; ++j)
                    s = std::fma(U(q0 + q, j0 + j), W2[j], s);
                C(q0 + q) = in[q] - s;
                overflowed = overflowed || !std::isfinite(C(q0 + q));
            }
            int e = 0;
            // The redo runs only when U and T are finite, some result is not finite, and the old
            // column is finite and reaches panel_limit; otherwise the plain result stands.
            if (finite && overflowed && needs_scaling(in.data(), rows, panel_limit(rows, m, tmax), e))
                redo_panel_column(
                    in.data(), [&](std::size_t q, std::size_t j) { return U(q0 + q, j0 + j); },
                    index_set(S.data() + q0, rows), m, T.data(), m, e,
                    [&](std::size_t q) -> double& { return C(q0 + q); }, scratch.data());
        };

        // The panel's blocks in turn.
        bool applies = false;
        for (std::size_t j0 = 0; j0 < nb; j0 += block_width) {
            const std::size_t m = std::min(block_width, nb - j0);
            bool block_applies = false;
            // The reflections, each applied within the block from its row down.
            for (std::size_t j = j0; j < j0 + m; ++j) {
                // Reflector j covers positions j .. count-1 of S, and at views S from position j.
                const std::size_t k = k0 + j, rows = count - j;
                const index_set at(S.data() + j, rows);
                x.resize(rows);
                for (std::size_t q = 0; q < rows; ++q)
                    x[q] = A(S[j + q], k);
                reflector r;
                // With only exact zeros below the diagonal, make_reflector writes nothing and
                // returns false, so A keeps the column and tau[j] stays 0.
                if (!make_reflector(x.data(), 1, at, r))
                    continue;
                tau[j] = r.tau;
                block_applies = block_applies || r.tau != 0.0;
                // make_reflector leaves x(0) alone: beta goes onto the diagonal and u(q), q >= 1,
                // back below it.
                A(k, k) = r.beta;
                for (std::size_t q = 1; q < rows; ++q)
                    A(S[j + q], k) = x[q];
                const auto u = [&](std::size_t q) { return q == 0 ? 1.0 : A(S[j + q], k); };
                // finite gates the scaled redo, as it does in apply_set.
                bool finite = std::isfinite(r.tau);
                for (std::size_t q = 1; q < rows; ++q)
                    finite = finite && std::isfinite(u(q));
                // Only the block's own later columns are updated here; the panel's columns after
                // the block wait for the block's WY form.
                for (std::size_t c = k + 1; c < k0 + j0 + m; ++c) {
                    in.resize(rows);
                    for (std::size_t q = 0; q < rows; ++q)
                        in[q] = A(S[j + q], c);
                    chunked_sum w;
                    for (std::size_t q = 0; q < rows; ++q)
                        w.add(S[j + q], u(q) * in[q]);
                    const double t = r.tau * w.result();
                    bool overflowed = false;
                    for (std::size_t q = 0; q < rows; ++q) {
                        A(S[j + q], c) = in[q] - u(q) * t;
                        overflowed = overflowed || !std::isfinite(A(S[j + q], c));
                    }
                    int e = 0;
                    if (finite && overflowed && needs_scaling(in.data(), rows, reflection_limit(rows), e)) {
                        out.resize(rows);
                        // The redo reads the same rows `at` and writes out with stride 1, copied
                        // back over the plain result.
                        redo_reflection(in.data(), u, at, r.tau, e, out.data(), 1, scratch.data());
                        for (std::size_t q = 0; q < rows; ++q)
                            A(S[j + q], c) = out[q];
                    }
                }
            }
            // applies decides whether the panel's T is formed, logged and applied.
            applies = applies || block_applies;
            // The block's reflections applied to the panel's columns after it,
            // over the rows from its diagonal on.
            if (!block_applies || j0 + m == nb)
                continue;
            // Skipped for a block that reflects nothing or for the panel's last block; otherwise T
            // spans positions j0 on and each later panel column is updated from q0 = j0.
            std::vector<double> T;
            form_T(j0, j0, m, T);
            for (std::size_t c = k0 + j0 + m; c < k1; ++c)
                apply_set(j0, j0, m, T, [&](std::size_t q) -> double& { return A(S[q], c); });
        }
        std::vector<double> T;
        // T stays empty when nothing reflects, and the log then gets no T rows.
        if (applies)
            form_T(0, 0, nb, T);
        if (log) {
            // The panel as a sweep keeps it: its rows, tau and T.
            const std::size_t i = log->panels++;
            // rows_used is where this panel's S is copied in log->rows; tau and T sit at
            // panel_width strides per panel, T row l at (i panel_width + l) panel_width.
            log->records[i] = {k0, nb, log->rows_used, count, applies, true, 0.0};
            std::copy(S.begin(), S.end(), log->rows.get() + log->rows_used);
            log->rows_used += count;
            std::copy_n(tau.data(), nb, log->tau.get() + i * panel_width);
            for (std::size_t l = 0; applies && l < nb; ++l)
                std::copy_n(T.data() + l * nb, nb, log->t.get() + (i * panel_width + l) * panel_width);
        }
        // A panel that reflects nothing leaves the later columns and B untouched.
        if (!applies)
            continue;

        // The panel's reflections applied to every column after the panel and
        // every column of B.
        for (std::size_t c = k1; c < n; ++c)
            apply_set(0, 0, nb, T, [&](std::size_t q) -> double& { return A(S[q], c); });
        // B's columns get the same product over S, turning them into the scaled Q' B.
        for (std::size_t j = 0; b && j < rhs; ++j)
            apply_set(0, 0, nb, T, [&](std::size_t q) -> double& { return b[S[q] * b_stride + j]; });
    }
}

}  // namespace householder::blocked
