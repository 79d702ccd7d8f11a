// Sums that leave the double range although every term of them is finite.
//
// A column of C = H T depends on the same column of T alone, and b = H w on
// w alone; with |H(i, l)| <= 1, a sum of m terms can only overflow when an
// entry of the column is near DBL_MAX / m.  Such a column, when it did
// overflow, is computed again from the column divided by a power of two 2^p
// and its sums multiplied by 2^p: scaling by a power of two is exact, so
// every rounding is the one the same formulas make with unlimited range (up
// to terms far too small to reach the last bit of their sum, which may lose
// bits to underflow in the scaled copy).  Wherever nothing leaves the range,
// and wherever an input is inf or NaN, the plain arithmetic stands.
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

// The magnitude from which an entry of T or w may let a sum of m of its
// products with H overflow.
double overflow_limit(std::size_t m);

// dst[j] = src[j] for j < count; returns whether some |src[j]| >= limit, or
// is NaN.  As fast as a plain copy.
bool copy_watching(const double* src, std::size_t count, double* dst, double limit);

// Whether the entries v(rows[p]) of the reflection vector, and so the
// entries of H formed from them, are all finite.
bool reflection_finite(const double* v, index_set rows);

// After C = H T over index sets, with C the first `cols` columns after k of
// rows k + rows[p] of A, H and T the views the sweep uses for column k:
// every column that overflowed from finite T and H is computed again,
// scaled.
// Uses w and v as scratch.
void redo_overflowed_columns(const system_storage& s, std::size_t k, index_set rows,
                             std::size_t cols, double limit, bool h_finite);

// After b(k + rows[p]) = sum over l in rows of w(l) H(rows[p], l): the
// same for the right-hand side (kept apart from the columns of A).  A look at w and b, O(rows.count), when
// nothing overflowed.  Uses v as scratch.
void redo_overflowed_vector(const system_storage& s, std::size_t k, index_set rows,
                            double limit, bool h_finite);

}  // namespace householder
