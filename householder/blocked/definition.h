// The blocked method's constants and the one way it sums over rows.
//
// The columns are reduced a panel of panel_width columns at a time (the
// last panel may be narrower), each panel a block of block_width columns
// at a time.  Every sum over rows -- a column's sum of
// squares, a reflector's products with a column, the products that form T
// and W = U' C -- is a chunked sum: the rows are grouped into chunks of
// chunk_rows rows aligned to the rows of A (rows c*chunk_rows to
// (c+1)*chunk_rows - 1, whatever row the sum starts at); each chunk's
// terms are added from +0.0 in ascending row order, and the chunks' sums
// are added, in ascending order, to a total that starts from +0.0.  So a
// worker that owns whole chunks of rows can form their sums, and the
// result is the same however the rows are shared.
//
// The products that apply a set of reflections (W = U' C, W' = T' W,
// U W', and G = U' U) fuse each multiply with its add, rounding once, on
// every path; the reflections within a block and T's recursion round the
// multiply and the add each on its own.
//
// Neither constant depends on the machine, the thread count or the kernel
// path: they are part of the arithmetic.  (A chunk's sum is never -0.0, as
// it starts from +0.0 in round-to-nearest, so the first chunk's sum added
// to +0.0 is that sum itself: a tile that stores its first chunk and adds
// the later ones gives the same bits.)
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace householder::blocked {

inline constexpr std::size_t panel_width = 128;
inline constexpr std::size_t block_width = 32;
inline constexpr std::size_t chunk_rows = 256;

inline std::size_t chunk_of(std::size_t row)
{
    return row / chunk_rows;
}

// A system of order n whose largest finite magnitude in A (or in a column
// of B) is `largest` is reduced as A 2^-e (that column as B 2^-e), with e
// from here: 0, unless that magnitude reaches 2^(1021 - S), S the bits of
// n, which the column norms of A, and so the entries of R and Q' b, could
// carry beyond DBL_MAX; then the least e that brings it below.  Scaling by
// a power of two is exact, up to entries it makes subnormal.
inline int scale_exponent(double largest, std::size_t n)
{
    const int bound = 1021 - static_cast<int>(std::bit_width(n));
    if (!(largest > 0) || !std::isfinite(largest) || std::ilogb(largest) < bound)
        return 0;
    return std::ilogb(largest) - bound + 1;
}

// The largest finite magnitude among n entries, x[i * stride].
inline double largest_finite(const double* x, std::size_t stride, std::size_t n)
{
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = std::fabs(x[i * stride]);
        largest = a > largest && a <= std::numeric_limits<double>::max() ? a : largest;
    }
    return largest;
}

// A column of B (n entries, x[i * stride]) scaled as the method scales it
// in a system of order n (scale_exponent); returns the exponent e, the
// column having been multiplied by 2^-e.
inline int scale_column(double* x, std::size_t stride, std::size_t n)
{
    const int e = scale_exponent(largest_finite(x, stride, n), n);
    if (e > 0)
        for (std::size_t i = 0; i < n; ++i)
            x[i * stride] = std::scalbn(x[i * stride], -e);
    return e;
}

// A chunked sum built term by term, rows ascending.
struct chunked_sum {
    double total = 0.0;
    double part = 0.0;
    std::size_t chunk = std::numeric_limits<std::size_t>::max();

    void add(std::size_t row, double term)
    {
        next_row(row);
        part = term + part;
    }
    // The term a b, fused with the addition (one rounding).
    void add_product(std::size_t row, double a, double b)
    {
        next_row(row);
        part = std::fma(a, b, part);
    }
    void next_row(std::size_t row)
    {
        const std::size_t c = chunk_of(row);
        if (c != chunk) {
            total = total + part;
            part = 0.0;
            chunk = c;
        }
    }
    double result() const { return total + part; }
};

}  // namespace householder::blocked
