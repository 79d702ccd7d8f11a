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

#include <bit>
#include <cstddef>
#include <cstdint>

#include "householder/system.h"

namespace householder {

// The magnitude from which an entry of T or w may let a sum of m of its
// products with H overflow.
double overflow_limit(std::size_t m);

// Watches entries for a magnitude of `limit` or more: on the bits of |x|,
// flag(x) = |x| + offset carries into bit 63 exactly when the upper half of
// |x| is at least that of `limit`, which holds for every |x| >= limit (and
// inf and NaN) and for a few |x| just below it.  Integer adds and ors,
// which vectorise in any instruction set; or the flags of a run of entries
// together and test bit 63.
struct magnitude_watch {
    static constexpr std::uint64_t magnitude = 0x7fffffff00000000u;
    std::uint64_t offset;

    explicit magnitude_watch(double limit)
        : offset((std::uint64_t{1} << 63) - (std::bit_cast<std::uint64_t>(limit) & magnitude))
    {
    }
    std::uint64_t flag(double x) const { return (std::bit_cast<std::uint64_t>(x) & magnitude) + offset; }
};

// dst[j] = src[j] for j < count; returns whether some |src[j]| >= limit, or
// is NaN.  As fast as a plain copy.
bool copy_watching(const double* src, std::size_t count, double* dst, double limit);

// Whether the entries v(rows[p]) of the reflection vector, and so the
// entries of H formed from them, are all finite.
bool reflection_finite(const double* v, index_set rows);

// After column j of C = H T in place, over the rows rows[p] of C, with H
// generated from vr[p] = v(rows[p]) (kernel/packing.h) and T's column j given as
// t[p * stride]: when T's column is finite, reaches `limit` and left a
// non-finite entry in C, C's column is computed again, scaled.  scratch
// holds 2 * rows.count doubles.
void redo_overflowed_column(index_set rows, const double* vr, const double* t, std::size_t stride,
                            double limit, const view& c, std::size_t j, double* scratch);

// The same where H and T are formed as matrices (the reference loops):
// after C = H T over index sets, with C the first `cols` columns after k of
// rows k + rows[p] of A, H and T the views the sweep uses for column k:
// every column that overflowed from finite T and H is computed again,
// scaled.  Uses w as scratch.
void redo_overflowed_columns(const system_storage& s, std::size_t k, index_set rows,
                             std::size_t cols, double limit, bool h_finite);

// After B(k + rows[p], j) = sum over l in rows of w(l) H(rows[p], l), w
// holding column j of B before: the same for that column of the right-hand
// sides.  A look at w and B, O(rows.count), when nothing overflowed.  Uses v
// as scratch, which it overwrites.
void redo_overflowed_vector(const system_storage& s, std::size_t k, index_set rows, std::size_t j,
                            double limit, bool h_finite);

}  // namespace householder
