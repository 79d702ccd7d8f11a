#include "householder/blocked/row_extents.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "householder/blocked/definition.h"

namespace householder::blocked {

namespace {

// The bits of x that make it other than +0.0 (mask all) or other than an
// exact zero (mask without the sign).
constexpr std::uint64_t all_bits = ~std::uint64_t{0};
constexpr std::uint64_t magnitude_bits = all_bits >> 1;

std::uint64_t bits(double x, std::uint64_t mask)
{
    return std::bit_cast<std::uint64_t>(x) & mask;
}

// The first c in [0, n) where x[c] has some bit of `mask`, or n; eight at
// a time while none has.
std::size_t first_with(const double* x, std::size_t n, std::uint64_t mask)
{
    std::size_t c = 0;
    for (; c + 8 <= n; c += 8) {
        std::uint64_t any = 0;
        for (std::size_t j = 0; j < 8; ++j)
            any |= bits(x[c + j], mask);
        if (any)
            break;
    }
    while (c < n && !bits(x[c], mask))
        ++c;
    return c;
}

// One past the last c in [0, n) where x[c] has some bit of `mask`, or 0.
std::size_t end_with(const double* x, std::size_t n, std::uint64_t mask)
{
    std::size_t c = n;
    for (; c >= 8; c -= 8) {
        std::uint64_t any = 0;
        for (std::size_t j = 1; j <= 8; ++j)
            any |= bits(x[c - j], mask);
        if (any)
            break;
    }
    while (c > 0 && !bits(x[c - 1], mask))
        --c;
    return c;
}

}  // namespace

std::size_t reached_rows(matrix_ref a, std::size_t row_length, std::size_t n, row_extent* extent,
                         std::size_t k0, std::size_t j0, std::size_t nb, std::size_t* rows,
                         unsigned row_parts, unsigned row_part)
{
    std::size_t count = 0;
    for (std::size_t i = k0; i < n; ++i) {
        if (row_parts > 1 && chunk_of(i) % row_parts != row_part) {
            i = (chunk_of(i) + 1) * chunk_rows - 1;  // on to the next chunk
            continue;
        }
        row_extent& e = extent[i];
        bool reached = i < k0 + nb;
        if (!reached && e.begin < j0 + nb) {
            const double* r = row_of(a, i, row_length);
            for (std::size_t c = std::max(e.begin, j0); c < j0 + nb && !reached; ++c)
                reached = !(r[c] == 0.0);
            if (!reached)
                e.begin = j0 + nb;
        }
        if (reached)
            rows[count++] = i;
    }
    return count;
}

std::size_t reached_end(matrix_ref a, std::size_t row_length, row_extent* extent, index_set rows,
                        std::size_t from)
{
    std::size_t end = from;
    for (std::size_t q = 0; q < rows.count; ++q) {
        const double* r = row_of(a, rows[q], row_length);
        std::size_t c = extent[rows[q]].end;
        while (c > end && r[c - 1] == 0.0)
            --c;
        end = std::max(end, c);
    }
    for (std::size_t q = 0; q < rows.count; ++q) {
        row_extent& e = extent[rows[q]];
        e.begin = std::min(e.begin, from);
        e.end = std::max(e.end, end);
    }
    return end;
}

row_extent row_survey(const double* row, std::size_t n, double& largest)
{
    double most = largest;
    for (std::size_t c = 0; c < n; ++c) {
        const double x = std::fabs(row[c]);
        most = x > most && x <= std::numeric_limits<double>::max() ? x : most;
    }
    largest = most;
    return {first_with(row, n, magnitude_bits), end_with(row, n, all_bits), false};
}

}  // namespace householder::blocked
