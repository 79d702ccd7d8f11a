// Where entry (i, j) of a caller's matrix lies, row- or column-major, and
// whether such a matrix can exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "library/hsolve.h"

namespace hsolve_library {

inline std::size_t entry(std::size_t i, std::size_t j, std::size_t ld, hsolve_layout layout)
{
    return layout == HSOLVE_COLUMN_MAJOR ? i + j * ld : i * ld + j;
}

// An n x cols matrix with leading dimension ld can exist in that layout:
// ld reaches across a row (row-major) or down a column (column-major), and
// its last entry is an index of an array of doubles (its bytes at most
// PTRDIFF_MAX).
inline bool addressable(std::size_t n, std::size_t cols, std::size_t ld, hsolve_layout layout)
{
    constexpr std::size_t most = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(double);
    const std::size_t lines = layout == HSOLVE_COLUMN_MAJOR ? cols : n;
    const std::size_t length = layout == HSOLVE_COLUMN_MAJOR ? n : cols;
    if (ld < length || length > most)
        return false;
    return lines <= 1 || (ld <= most / (lines - 1) && (lines - 1) * ld <= most - length);
}

// The caller's n x cols matrix into contiguous rows of length cols.
inline void copy_in(const double* from, std::size_t ld, hsolve_layout layout, std::size_t n, std::size_t cols,
                    double* to)
{
    if (layout == HSOLVE_ROW_MAJOR) {
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(to + i * cols, from + i * ld, cols * sizeof(double));
        return;
    }
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < n; ++i)
            to[i * cols + j] = from[i + j * ld];
}

// Contiguous rows of length cols into the caller's matrix.
inline void copy_out(const double* from, std::size_t n, std::size_t cols, double* to, std::size_t ld,
                     hsolve_layout layout)
{
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            to[entry(i, j, ld, layout)] = from[i * cols + j];
}

}  // namespace hsolve_library
