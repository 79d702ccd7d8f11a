// The arrays of a program that calls libhsolve, for the library's tests:
// A and B laid out with leading dimensions, columns taken out and put in,
// and bits compared; and the two methods, for tests that run each case
// under both.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <vector>

#include "hsolve.h"
#include "systems.h"

namespace library_arrays {

// `name` is the programs' --method=NAME.
struct method {
    const char* name;
    hsolve_method value;
};

inline const method methods[] = {{"explicit", HSOLVE_METHOD_EXPLICIT}, {"blocked", HSOLVE_METHOD_BLOCKED}};

inline void PrintTo(const method& m, std::ostream* os) { *os << m.name; }

inline hsolve_settings settings_of(const method& m, unsigned threads, hsolve_layout layout = HSOLVE_ROW_MAJOR)
{
    hsolve_settings s = HSOLVE_SETTINGS_INIT;
    s.method = m.value;
    s.threads = threads;
    s.layout = layout;
    return s;
}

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
