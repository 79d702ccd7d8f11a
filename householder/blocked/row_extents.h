// What the blocked sweep keeps of the zeros of A: each row's extent
// (system.h), begin a column before which, from the current panel on, the
// row holds exact zeros, and end a column from which it holds only +0.0.
// A panel's rows are found from them without reading rows that cannot
// reach it, and the columns after it that its rows reach, by reading each
// row back from its end; so a banded system costs its band.  After the
// sweep each row's end bounds its non-zeros in R.
#pragma once

#include <cstddef>

#include "householder/matrix.h"
#include "householder/system.h"

namespace householder::blocked {

// Row i's extent as the sweep begins with it: begin at its first entry
// other than an exact zero (n when none), end one past its last other than
// +0.0 (0 when none); `largest` becomes the larger of itself and the row's
// largest finite magnitude.
row_extent row_survey(const double* row, std::size_t n, double& largest);

// The rows of A (n rows of row_length, their extents over those columns)
// from row k0 on that a panel of nb columns, held from column j0, reaches,
// ascending, into rows; returns how many.  Rows k0 .. k0+nb-1 always
// reach it; a later row reaches it where it holds something other than an
// exact zero in the panel's columns, and one that does not begins after
// it from now on.  (One process holds A whole, j0 = k0; a process of an
// MPI run, its own columns.)  Where the rows are shared in chunks round
// `row_parts` workers, only those of worker `row_part`'s chunks are looked
// at (definition.h: chunk_of(i) mod row_parts == row_part).
std::size_t reached_rows(matrix_ref a, std::size_t row_length, std::size_t n, row_extent* extent,
                         std::size_t k0, std::size_t j0, std::size_t nb, std::size_t* rows,
                         unsigned row_parts = 1, unsigned row_part = 0);

// One past the last column from `from` on where some of the panel's rows
// holds something other than an exact zero (from when none): the columns
// after it are left as they are.  The rows' extents grow to take in from ..
// that end, which the panel's products may fill.
std::size_t reached_end(matrix_ref a, std::size_t row_length, row_extent* extent, index_set rows,
                        std::size_t from);

}  // namespace householder::blocked
