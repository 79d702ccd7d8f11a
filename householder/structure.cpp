/*
 * Scans and updates each row's extent of non-+0.0 entries in A, and whether A and b are finite,
 * for the sweep in sweep.cpp. Entries are tested by their bit pattern, since +0.0 alone has all 64
 * bits clear, while -0.0 compares equal to zero. survey runs once before the sweep. At each
 * column, column_candidates picks the rows to read, and clear_negative_zeros and rows_finite
 * prepare and check a structured reflection. Afterwards advance_begins, or after a dense
 * reflection note_dense_reflection, moves the extents on.
 */
#include "householder/structure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace householder {

namespace {

// Bits of -0.0; a pattern equal to this alone is -0.0.
constexpr std::uint64_t sign_bit = 0x8000000000000000u;
// All exponent bits set means infinity or NaN, whatever the mantissa.
constexpr std::uint64_t exponent_bits = 0x7ff0000000000000u;

std::uint64_t bits(double x)
{
    return std::bit_cast<std::uint64_t>(x);
}

bool is_positive_zero(double x)
{
    return bits(x) == 0;
}

// The first c in [from, to) with x[c] other than +0.0, or to.  Eight
// entries at a time while they are all +0.0.
std::size_t first_not_positive_zero(const double* x, std::size_t from, std::size_t to)
{
    // OR-ing eight patterns is non-zero exactly when one entry is not +0.0. The scan then restarts
    // one at a time from that block's start; e.g. with from 0 and the first non-+0.0 at 10, the
    // block at 8 breaks and c steps 8, 9, 10.
    std::size_t c = from;
    for (; c + 8 <= to; c += 8) {
        std::uint64_t any = 0;
        for (std::size_t j = 0; j < 8; ++j)
            any |= bits(x[c + j]);
        if (any)
            break;
    }
    while (c < to && is_positive_zero(x[c]))
        ++c;
    return c;
}

// One past the last c in [from, to) with x[c] other than +0.0, or from.
std::size_t end_not_positive_zero(const double* x, std::size_t from, std::size_t to)
{
    // Mirrors first_not_positive_zero, stepping down by eight from to while c - 8 stays at or
    // above from.
    std::size_t c = to;
    for (; c >= from + 8; c -= 8) {
        std::uint64_t any = 0;
        for (std::size_t j = 1; j <= 8; ++j)
            any |= bits(x[c - j]);
        if (any)
            break;
    }
    while (c > from && is_positive_zero(x[c - 1]))
        --c;
    return c;
}

// Whether x[from .. to-1] and row i of B, where B is held, are all finite.
bool row_finite(const double* x, std::size_t from, std::size_t to, const system_storage& s,
                std::size_t i)
{
    for (std::size_t c = from; c < to; ++c)
        if (!std::isfinite(x[c]))
            return false;
    // A null b means no right-hand side is held, so only A is checked.
    if (s.b)
        for (std::size_t j = 0; j < s.rhs; ++j)
            if (!std::isfinite(s.b[i * s.b_stride + j]))
                return false;
    return true;
}

}  // namespace

finiteness survey(const system_storage& s)
{
    bool finite = true;
    for (std::size_t i = 0; i < s.n; ++i) {
        const double* ai = row_of(s.a, i, s.width);
        // A row of only +0.0 gets begin = width, and then end_not_positive_zero returns width too.
        const std::size_t begin = first_not_positive_zero(ai, 0, s.width);
        const std::size_t end = end_not_positive_zero(ai, begin, s.width);
        // Without branches, so that it runs at the speed of memory.
        bool negative_zero = false, not_finite = false;
        // Only [begin, end) can hold -0.0 or non-finite entries, since the rest is +0.0.
        for (std::size_t c = begin; c < end; ++c) {
            const std::uint64_t x = bits(ai[c]);
            negative_zero |= x == sign_bit;
            not_finite |= (x & exponent_bits) == exponent_bits;
        }
        // A row with nothing but +0.0 begins nowhere and ends before all.
        s.extent[i] = {begin, begin < s.width ? end : 0, negative_zero};
        // The empty range (0, 0) makes row_finite check row i of b alone.
        finite = finite && !not_finite && row_finite(ai, 0, 0, s, i);
    }
    return finite ? finiteness::finite : finiteness::not_finite;
}

bool trailing_block_finite(const system_storage& s, std::size_t k)
{
    const std::size_t after = first_after(s, k);
    for (std::size_t i = k; i < s.n; ++i)
        if (!row_finite(row_of(s.a, i, s.width), std::max(after, s.extent[i].begin), s.extent[i].end, s, i))
            return false;
    return true;
}

std::size_t column_candidates(const system_storage& s, std::size_t k, std::size_t* rows)
{
    const std::size_t after = first_after(s, k);
    std::size_t count = 0;
    // Row k is always a candidate, as the diagonal's row; offsets are relative to k and ascend
    // with i.
    rows[count++] = 0;
    for (std::size_t i = k + 1; i < s.n; ++i)
        if (s.extent[i].begin < after)
            rows[count++] = i - k;
    return count;
}

void advance_begins(const system_storage& s, std::size_t k, index_set rows)
{
    const std::size_t after = first_after(s, k);
    for (std::size_t p = 1; p < rows.count; ++p) {
        const std::size_t i = k + rows[p];
        const double* ai = row_of(s.a, i, s.width);
        row_extent& e = s.extent[i];
        // With nothing but +0.0 found, begin becomes max(end, after), so the row holds nothing
        // after k.
        e.begin = first_not_positive_zero(ai, after, std::max(e.end, after));
    }
}

void note_dense_reflection(const system_storage& s, std::size_t k)
{
    const std::size_t after = first_after(s, k);
    // The row of R just made may now hold entries up to the last column.
    s.extent[k].end = s.width;
    for (std::size_t i = k + 1; i < s.n; ++i)
        s.extent[i] = {after, s.width, false};
}

std::size_t nonzero_entries(const double* v, index_set map, std::size_t* out, bool& finite)
{
    std::size_t count = 0;
    finite = true;
    for (std::size_t p = 0; p < map.count; ++p) {
        // Written negated so that NaN counts as non-zero while -0.0, equal to 0.0, does not.
        if (!(v[p] == 0.0))
            out[count++] = map[p];
        finite = finite && std::isfinite(v[p]);
    }
    return count;
}

std::size_t widest_extent(const system_storage& s, std::size_t k, index_set rows)
{
    std::size_t end = 0;
    for (std::size_t p = 0; p < rows.count; ++p)
        end = std::max(end, s.extent[k + rows[p]].end);
    return end;
}

void clear_negative_zeros(const system_storage& s, std::size_t k, index_set rows)
{
    const std::size_t after = first_after(s, k);
    const std::size_t rhs = s.b ? s.rhs : 0;
    std::size_t p = 0;
    // rows ascends, so one pointer p walks it beside i to skip the rows of S.
    for (std::size_t i = k; i < s.n; ++i) {
        if (p < rows.count && k + rows[p] == i) {
            ++p;
            continue;
        }
        // Stored only where it is zero: every row below k passes here at
        // every structured column.
        for (std::size_t j = 0; j < rhs; ++j)
            if (s.b[i * s.b_stride + j] == 0.0)
                s.b[i * s.b_stride + j] = 0.0;
        row_extent& e = s.extent[i];
        if (!e.negative_zero)
            continue;
        double* ai = row_of(s.a, i, s.width);
        // x == 0.0 holds for -0.0 as well, so storing 0.0 turns it into +0.0.
        for (std::size_t c = std::max(after, e.begin); c < e.end; ++c)
            if (ai[c] == 0.0)
                ai[c] = 0.0;
        // The row now holds no -0.0 after k, so later passes skip it.
        e.negative_zero = false;
    }
}

bool rows_finite(const system_storage& s, std::size_t k, index_set rows, std::size_t end)
{
    const std::size_t after = first_after(s, k);
    // Offsets in rows are relative to k, as column_candidates gives them.
    for (std::size_t p = 0; p < rows.count; ++p)
        if (!row_finite(row_of(s.a, k + rows[p], s.width), after, end, s, k + rows[p]))
            return false;
    return true;
}

}  // namespace householder
