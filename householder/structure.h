// What the sweep knows of the zeros of A, so that a reflection whose vector
// has few non-zeros costs only the work that can change a bit.
//
// Each row i of the trailing block of column k keeps an extent (system.h)
// over the columns held, counted as A holds them: a(i, c) is +0.0 for the
// columns c before begin that come after k, and for c >= end, and -0.0 may
// stand between them only while negative_zero is set.  Besides, the sweep
// knows whether every entry of the trailing block and of b is finite, or
// that it does not know (after a product it did not check), or that one is
// not.  "After k" below means the columns held after column k, from
// first_after(s, k) on.
#pragma once

#include <cstddef>

#include "householder/system.h"

namespace householder {

enum class finiteness { finite, unknown, not_finite };

// One scan of A and b before the sweep: every row's extent, and whether
// every entry is finite.
finiteness survey(const system_storage& s);

// Whether the trailing block of column k, after k and within each row's
// extent, and b(k ..) are all finite.
bool trailing_block_finite(const system_storage& s, std::size_t k);

// The rows of the trailing block of column k that may hold something other
// than +0.0 in column k or before it: 0 (row k itself) and every l whose row
// k + l begins before the columns after k, ascending, into `rows`; returns
// how many.
std::size_t column_candidates(const system_storage& s, std::size_t k, std::size_t* rows);

// After column k: the extents of rows k + rows[p] (p >= 1) begin again at
// their first column after k that holds something other than +0.0.
void advance_begins(const system_storage& s, std::size_t k, index_set rows);

// After column k was reflected with every term computed: rows k+1 .. may
// hold anything in every column after k, but no -0.0; row k, the last row
// of R it made, anything up to the last column.
void note_dense_reflection(const system_storage& s, std::size_t k);

// The p with v(p) != 0 (NaN counts as non-zero), ascending, taken through
// `map` (out[j] = map[p]); returns how many.  `finite` tells whether every
// v(p) is.
std::size_t nonzero_entries(const double* v, index_set map, std::size_t* out, bool& finite);

// Largest end among the extents of rows k + rows[p].
std::size_t widest_extent(const system_storage& s, std::size_t k, index_set rows);

// Rows i >= k of A, except k + rows[p], rewritten with -0.0 turned into
// +0.0 in the columns after k where they may hold it, and b(k ..) likewise.
// This is what a reflection makes of them when its vector is zero there.
void clear_negative_zeros(const system_storage& s, std::size_t k, index_set rows);

// Whether rows k + rows[p] of A, in the columns after k up to end - 1, and
// their entries of b are all finite.
bool rows_finite(const system_storage& s, std::size_t k, index_set rows, std::size_t end);

}  // namespace householder
