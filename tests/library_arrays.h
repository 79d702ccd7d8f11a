// The arrays of a program that calls libhsolve, for the library's tests:
// A and B laid out with leading dimensions, columns taken out and put in,
// and bits compared.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "systems.h"

namespace library_arrays {

constexpr double untouched = -1234.5;  // what the caller's unused entries hold

// The same bits; for a NaN, a NaN (which NaN operand an operation passes
// on is left open, so only NaN-ness is part of the result).
inline bool same_bits(double want, double got)
{
    if (std::isnan(want))
        return std::isnan(got);
    return std::memcmp(&want, &got, sizeof want) == 0;
}

inline bool same_bytes(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// A (n x n) of [A | b] with row length lda, the entries beyond n `untouched`.
inline std::vector<double> matrix_of(const systems::matrix& ab, std::size_t lda)
{
    const std::size_t n = ab.size();
    std::vector<double> a(n * lda, untouched);
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(ab[i].begin(), n, a.begin() + static_cast<std::ptrdiff_t>(i * lda));
    return a;
}

// Column n of [A | b] as column j of an n x k matrix with row length ld.
inline void put_column(std::vector<double>& m, std::size_t ld, std::size_t j, const std::vector<double>& column)
{
    for (std::size_t i = 0; i < column.size(); ++i)
        m[i * ld + j] = column[i];
}

inline std::vector<double> column_of(const std::vector<double>& m, std::size_t ld, std::size_t j, std::size_t n)
{
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i)
        c[i] = m[i * ld + j];
    return c;
}

inline std::vector<double> rhs_of(const systems::matrix& ab)
{
    std::vector<double> b;
    for (const auto& row : ab)
        b.push_back(row.back());
    return b;
}

}  // namespace library_arrays
