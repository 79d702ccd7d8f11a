/*
 * Reduces a tall system and supplies what a solve needs from the result: the norm of the reduced
 * B's trailing rows, forward substitution with R', and Q applied from the kept panel log. The
 * reduction either runs the reference loops or surveys and scales the held rows and then sweeps
 * the panels. The other routines keep a fixed order of sums and rounding.
 */
#include "householder/blocked/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "householder/blocked/definition.h"
#include "householder/blocked/panel_loop.h"
#include "householder/blocked/reference.h"

namespace householder::blocked {

void triangularise_tall(const tall_system& t)
{
    workspace& w = *t.w;
    if (t.path == kernel_path::reference) {
        // When there is no B, rhs is passed as 0.
        reference_triangularise(t.a, t.m, t.n, t.b, t.b_stride, t.b ? t.rhs : 0, &w.a_exponent,
                                w.b_exponents.get(), w.log);
        // The log keeps A's scaling exponent alongside its panels.
        if (w.log)
            w.log->a_exponent = w.a_exponent;
        // The reference path bounds each row's non-zeros only by the full width n.
        for (std::size_t i = 0; i < t.m; ++i)
            t.extent[i] = {0, t.n, false};
        return;
    }
    const held_columns h{t.a, t.m, t.n, t.n, t.extent, t.b, t.b ? t.rhs : 0, t.b_stride};
    // Scaling follows the survey of the held rows and must precede the sweep.
    scale_held(h, w, survey_held(h, w));
    sweep_panels(h, nullptr, {t.path, t.crew, t.shared_work, &w, t.progress, t.counts, t.stop});
}

double residual_norm(const double* b, std::size_t stride, std::size_t m, std::size_t n, int exponent)
{
    // int's minimum marks that no finite non-zero entry has been seen yet; if it survives, every
    // entry is zero or non-finite, and e becomes 0.
    int e = std::numeric_limits<int>::min();
    bool finite = true;
    for (std::size_t i = n; i < m; ++i) {
        const double r = b[i * stride];
        finite = finite && std::isfinite(r);
        if (std::isfinite(r) && r != 0.0)
            e = std::max(e, std::ilogb(r));
    }
    if (e == std::numeric_limits<int>::min())
        e = 0;
    chunked_sum sum;
    for (std::size_t i = n; i < m; ++i) {
        // Worked example: for r = (3, 4), e = 2, so the scaled values 0.75 and 1 sum to 1.5625,
        // whose root 1.25 times 2^2 gives 5.
        const double r = finite ? std::scalbn(b[i * stride], -e) : b[i * stride];
        // Each term is keyed by its row index, so the chunking follows the rows.
        sum.add(i, r * r);
    }
    const double norm = std::sqrt(sum.result());
    // Which NaN the reduced B holds differs between kernel paths: the norm's
    // is the positive quiet NaN, as x's are.
    if (std::isnan(norm))
        return std::numeric_limits<double>::quiet_NaN();
    return finite ? std::scalbn(norm, e + exponent) : norm;
}

void forward_substitute(matrix_ref a, std::size_t width, std::size_t n, const double* b, std::size_t stride,
                        double* y)
{
    for (std::size_t i = 0; i < n; ++i) {
        double s = b[i * stride];
        for (std::size_t c = 0; c < i; ++c)
            s = s - y[c] * row_of(a, c, width)[i];
        y[i] = s / row_of(a, i, width)[i];
    }
}

void apply_q(const panel_log& log, matrix_ref a, std::size_t width, double* x)
{
    double W[panel_width], W2[panel_width];
    // Panels are taken last to first; the postfix decrement lets the unsigned index stop after
    // panel 0.
    for (std::size_t p = log.panels; p-- > 0;) {
        const panel_record& r = log.records[p];
        if (!r.applies)
            continue;
        const std::size_t* S = log.rows.get() + r.first;
        const double* T = log.t.get() + p * panel_width * panel_width;
        const std::size_t nb = r.nb;
        // U(q, j): 0 above reflector j's diagonal row S[j] = k0 + j, 1 on it,
        // u below.
        const auto U = [&](std::size_t q, std::size_t j) {
            return q < j ? 0.0 : q == j ? 1.0 : row_of(a, S[q], width)[r.k0 + j];
        };
        // A panel whose rows of x are all exact zeros is passed over.
        bool zero = true;
        for (std::size_t q = 0; q < r.count; ++q)
            zero = zero && x[S[q]] == 0.0;
        if (zero)
            continue;
        for (std::size_t j = 0; j < nb; ++j) {
            chunked_sum sum;
            // W = U' x; each sum starts at q = j because U(q, j) is zero above reflector j's
            // diagonal.
            for (std::size_t q = j; q < r.count; ++q)
                sum.add_product(S[q], U(q, j), x[S[q]]);
            W[j] = sum.result();
        }
        // W' = T W: the transpose of the product that applies Q'.
        for (std::size_t j = 0; j < nb; ++j) {
            double s = 0.0;
            // T is upper triangular, so only l >= j contributes.
            for (std::size_t l = j; l < nb; ++l)
                s = std::fma(T[j * panel_width + l], W[l], s);
            W2[j] = s;
        }
        for (std::size_t q = 0; q < r.count; ++q) {
            double s = 0.0;
            // x -= U W2; j stops at q because U(q, j) is zero for j > q.
            for (std::size_t j = 0; j < nb && j <= q; ++j)
                s = std::fma(U(q, j), W2[j], s);
            x[S[q]] = x[S[q]] - s;
        }
    }
}

}  // namespace householder::blocked
