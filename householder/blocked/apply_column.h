// A set of reflections applied to one column as a product of a matrix and
// a vector, straight from the rows of the reduced A where the set's
// reflectors lie (below the diagonal of its columns k0 .. k0 + nb - 1),
// with no U packed: what a right-hand side that comes after the sweep
// needs, where packing U would cost as much as the product.  The sums are
// apply_set.h's, in its order:
//
//   W(j)  = chunked sum over the rows q >= j of U(q, j) C(q), fused
//   W'(j) = sum over l <= j, ascending, of T(l, j) W(l), fused
//   C(q)  = C(q) - (sum over j <= q, ascending, of U(q, j) W'(j)), fused
//
// U's zeros above each reflector's diagonal row are left out: they add
// +0.0 to a sum that is never -0.0 (each starts from +0.0, and a sum of
// round-to-nearest is -0.0 only where both its terms are), and the 1 on
// that row is the addition fma(1, x, s) = x + s.  That holds while C, W
// and W' are finite and nothing overflows; otherwise the column is put
// back as it was and the call returns false, for apply_set (with its
// scaled recomputation and its NaNs) to take the column instead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "householder/blocked/definition.h"
#include "householder/matrix.h"

namespace householder::blocked {

// The set's rows S (S[j] = k0 + j for j < nb), T(l, j) at t[l * t_stride +
// j], row i of A at row_of(a, i, ld_a), C(q) at c[S[q] * ld].  `in` holds
// S.count doubles, `sums` 3 panel_width.
[[gnu::always_inline]] inline bool apply_to_column(const index_set& s, std::size_t k0, std::size_t nb,
                                                   const double* t, std::size_t t_stride, matrix_ref a,
                                                   std::size_t ld_a, double* c, std::size_t ld,
                                                   double* in, double* sums)
{
    const std::size_t count = s.count;
    bool zero = true;
    for (std::size_t q = 0; q < count; ++q) {
        in[q] = c[s[q] * ld];
        if (!std::isfinite(in[q]))
            return false;
        zero = zero && in[q] == 0.0;
    }
    if (zero)
        return true;
    double* part = sums;
    double* w = sums + panel_width;
    double* wt = sums + 2 * panel_width;
    std::fill_n(part, nb, 0.0);
    std::fill_n(w, nb, 0.0);
    // W: the chunk's sums, each added to the total as the next chunk starts.
    std::size_t chunk = chunk_of(s[0]);
    for (std::size_t q = 0; q < count; ++q) {
        if (chunk_of(s[q]) != chunk) {
            chunk = chunk_of(s[q]);
            for (std::size_t j = 0; j < nb; ++j) {
                w[j] = w[j] + part[j];
                part[j] = 0.0;
            }
        }
        const double* u = row_of(a, s[q], ld_a) + k0;
        const double x = in[q];
        const std::size_t below = std::min(q, nb);
        for (std::size_t j = 0; j < below; ++j)
            part[j] = std::fma(u[j], x, part[j]);
        if (q < nb)
            part[q] = x + part[q];
    }
    for (std::size_t j = 0; j < nb; ++j) {
        w[j] = w[j] + part[j];
        if (!std::isfinite(w[j]))
            return false;
    }
    // W' = T' W.
    for (std::size_t j = 0; j < nb; ++j) {
        double y = 0.0;
        for (std::size_t l = 0; l <= j; ++l)
            y = std::fma(t[l * t_stride + j], w[l], y);
        if (!std::isfinite(y))
            return false;
        wt[j] = y;
    }
    // C - U W': the diagonal rows one at a time, then four rows at once
    // (four sums side by side, each in its own order).
    const auto put_back = [&](std::size_t rows) {
        for (std::size_t q = 0; q < rows; ++q)
            c[s[q] * ld] = in[q];
        return false;
    };
    std::size_t q = 0;
    for (; q < std::min(nb, count); ++q) {
        const double* u = row_of(a, s[q], ld_a) + k0;
        double y = 0.0;
        for (std::size_t j = 0; j < q; ++j)
            y = std::fma(u[j], wt[j], y);
        y = wt[q] + y;
        const double r = in[q] - y;
        if (!std::isfinite(r))
            return put_back(q);
        c[s[q] * ld] = r;
    }
    for (; q + 4 <= count; q += 4) {
        const double* u0 = row_of(a, s[q], ld_a) + k0;
        const double* u1 = row_of(a, s[q + 1], ld_a) + k0;
        const double* u2 = row_of(a, s[q + 2], ld_a) + k0;
        const double* u3 = row_of(a, s[q + 3], ld_a) + k0;
        double y0 = 0.0, y1 = 0.0, y2 = 0.0, y3 = 0.0;
        for (std::size_t j = 0; j < nb; ++j) {
            y0 = std::fma(u0[j], wt[j], y0);
            y1 = std::fma(u1[j], wt[j], y1);
            y2 = std::fma(u2[j], wt[j], y2);
            y3 = std::fma(u3[j], wt[j], y3);
        }
        const double r0 = in[q] - y0, r1 = in[q + 1] - y1, r2 = in[q + 2] - y2, r3 = in[q + 3] - y3;
        if (!std::isfinite(r0) || !std::isfinite(r1) || !std::isfinite(r2) || !std::isfinite(r3))
            return put_back(q);
        c[s[q] * ld] = r0;
        c[s[q + 1] * ld] = r1;
        c[s[q + 2] * ld] = r2;
        c[s[q + 3] * ld] = r3;
    }
    for (; q < count; ++q) {
        const double* u = row_of(a, s[q], ld_a) + k0;
        double y = 0.0;
        for (std::size_t j = 0; j < nb; ++j)
            y = std::fma(u[j], wt[j], y);
        const double r = in[q] - y;
        if (!std::isfinite(r))
            return put_back(q);
        c[s[q] * ld] = r;
    }
    return true;
}

}  // namespace householder::blocked
