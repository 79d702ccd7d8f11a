/*
 * Finds and redoes the sums of C = H T and B = H w that overflowed although their inputs were
 * finite. overflow_limit gives the magnitude an input must reach before a sum of m terms can
 * overflow, and copy_watching copies a run of entries while OR-ing their magnitude_watch flags, so
 * one test of bit 63 covers the whole run. Each redo function first makes three checks on one
 * column: its inputs are finite, some input reaches the limit, and the result holds a non-finite
 * entry. Only when all three hold does it recompute that column from a copy scaled down by 2^e,
 * then scale each sum back up by 2^e.
 */
#include "householder/range.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "householder/product.h"
#include "householder/reflection.h"

namespace householder {

// m = 0 counts as 1; for m = 4 the limit is DBL_MAX / 8.
double overflow_limit(std::size_t m)
{
    // |H(i, l)| may exceed 1 by a rounding: a factor 2 to spare.
    return std::numeric_limits<double>::max() / (2.0 * static_cast<double>(std::max<std::size_t>(m, 1)));
}

bool copy_watching(const double* __restrict src, std::size_t count, double* __restrict dst,
                   double limit)
{
    const magnitude_watch watch(limit);
    // Each entry's flag is OR-ed in, so bit 63 ends up set if any entry set it.
    std::uint64_t any = 0;
    for (std::size_t j = 0; j < count; ++j) {
        const double x = src[j];
        dst[j] = x;
        any |= watch.flag(x);
    }
    return any >> 63;
}

bool reflection_finite(const double* v, index_set rows)
{
    // Stops at the first non-finite entry; an empty set counts as finite.
    for (std::size_t p = 0; p < rows.count; ++p)
        if (!std::isfinite(v[rows[p]]))
            return false;
    return true;
}

namespace {

// The p for which every |x| <= largest, divided by 2^p, is below limit.
int scale_below(double largest, double limit)
{
    // For largest with exponent 1020 and limit with exponent 1015, p = 6: largest / 2^6 has
    // exponent 1014, so it stays below 2^1015 <= limit. p is at least 1 even when largest is
    // already below the limit.
    return std::max(1, std::ilogb(largest) - std::ilogb(limit) + 1);
}

}  // namespace

void redo_overflowed_column(index_set rows, const double* vr, const double* t, std::size_t stride,
                            double limit, const view& c, std::size_t j, double* scratch)
{
    const std::size_t count = rows.count;
    double largest = 0.0;
    for (std::size_t p = 0; p < count; ++p) {
        const double x = t[p * stride];
        // A non-finite entry of T means the plain result stands, so nothing is redone.
        if (!std::isfinite(x))
            return;
        largest = std::max(largest, std::fabs(x));
    }
    // Below the limit no sum of this column can have overflowed.
    if (largest < limit)
        return;
    bool overflowed = false;
    // Stops at the first non-finite entry of C.
    for (std::size_t p = 0; p < count && !overflowed; ++p)
        overflowed = !std::isfinite(c.row(rows[p])[j]);
    if (!overflowed)
        return;

    // C(.., j) = 2^e (H (T(.., j) / 2^e))
    const int e = scale_below(largest, limit);
    // The two halves of scratch, count doubles each, hence 2 * rows.count. The sums are all formed
    // before any entry of C is written.
    double* scaled = scratch;
    double* sums = scratch + count;
    for (std::size_t p = 0; p < count; ++p)
        scaled[p] = std::scalbn(t[p * stride], -e);
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (std::size_t l = 0; l < count; ++l)
            sum = scaled[l] * reflection_entry(vr[i], vr[l], i == l) + sum;
        sums[i] = sum;
    }
    for (std::size_t p = 0; p < count; ++p)
        c.row(rows[p])[j] = std::scalbn(sums[p], e);
}

void redo_overflowed_columns(const system_storage& s, std::size_t k, index_set rows,
                             std::size_t cols, double limit, bool h_finite)
{
    const std::size_t m = s.n - k;
    const std::size_t after = first_after(s, k);
    const view h{s.h, m, 0, 0};
    const view t{s.t, s.width - after + 1, 0, 1};
    const view c{s.a, s.width, k, after};
    // The views are formed before this test, but none is used when H is not finite.
    if (!h_finite)
        return;  // the plain arithmetic stands
    // s.w is indexed by row number, so it must reach past the largest rows[p].
    double* scaled = s.w;
    for (std::size_t j = 0; j < cols; ++j) {
        double largest = 0.0;
        bool finite = true;
        for (std::size_t p = 0; p < rows.count; ++p) {
            const double x = t.row(rows[p])[j];
            finite = finite && std::isfinite(x);
            largest = std::max(largest, std::fabs(x));
        }
        // A non-finite entry of T, or no entry at or above the limit: the plain result stands.
        if (!finite || largest < limit)
            continue;
        bool overflowed = false;
        for (std::size_t p = 0; p < rows.count && !overflowed; ++p)
            overflowed = !std::isfinite(c.row(rows[p])[j]);
        if (!overflowed)
            continue;

        // C(.., j) = 2^e (H (T(.., j) / 2^e))
        const int e = scale_below(largest, limit);
        for (std::size_t p = 0; p < rows.count; ++p)
            scaled[rows[p]] = std::scalbn(t.row(rows[p])[j], -e);
        for (std::size_t p = 0; p < rows.count; ++p)
            c.row(rows[p])[j] = std::scalbn(row_times_vector(h.row(rows[p]), rows, scaled), e);
    }
}

void redo_overflowed_vector(const system_storage& s, std::size_t k, index_set rows, std::size_t j,
                            double limit, bool h_finite)
{
    const std::size_t m = s.n - k;
    const view h{s.h, m, 0, 0};
    const view b{{nullptr, s.b}, s.b_stride, k, j};
    double largest = 0.0;
    bool overflowed = false;
    for (std::size_t p = 0; p < rows.count; ++p) {
        // A non-finite entry of w leaves the plain result.
        if (!std::isfinite(s.w[rows[p]]))
            return;
        largest = std::max(largest, std::fabs(s.w[rows[p]]));
        // Whether any entry of B came out non-finite is noted in the same pass.
        overflowed = overflowed || !std::isfinite(*b.row(rows[p]));
    }
    if (largest < limit || !overflowed || !h_finite)
        return;

    // B(k.., j) = 2^e (H (w / 2^e))
    const int e = scale_below(largest, limit);
    // s.v is clobbered here, so a caller must not need v after this call.
    double* scaled = s.v;
    for (std::size_t p = 0; p < rows.count; ++p)
        scaled[rows[p]] = std::scalbn(s.w[rows[p]], -e);
    for (std::size_t r = 0; r < rows.count; ++r)
        *b.row(rows[r]) = std::scalbn(row_times_vector(h.row(rows[r]), rows, scaled), e);
}

}  // namespace householder
