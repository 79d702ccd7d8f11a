// The products that apply one reflection: the trailing block
//
//   C(i, j) = sum over l ascending of T(l, j) * H(i, l)
//
// and the right-hand side y(i) = sum over l ascending of w(l) * H(i, l),
// T and w being what C and y held before.  Each sum starts from +0.0 and
// adds one product at a time, the multiply and the add each rounded on its
// own, so every path below gives the same bits as the reference loops.
//
// The rows i and the depth l may be index sets (matrix.h): only the rows
// listed are computed, and only the terms of the l listed are added.
#pragma once

#include <cstddef>

#include "householder/matrix.h"

namespace householder {

enum class kernel_path {
    reference,  // the loops exactly as the formula reads
    portable,   // register-blocked, 128-bit vectors: any CPU
    avx2,       // register-blocked, 256-bit vectors
    avx512,     // register-blocked, 512-bit vectors
};

inline constexpr kernel_path all_kernel_paths[] = {
    kernel_path::reference, kernel_path::portable, kernel_path::avx2,
    kernel_path::avx512};

const char* kernel_name(kernel_path path);

// Whether this CPU can run the path.
bool kernel_supported(kernel_path path);

// The fastest path this CPU supports.
kernel_path best_kernel_path();

// Columns of one register tile of the path (1 for the reference loops).
std::size_t tile_columns(kernel_path path);

// Columns of one vector of the path (1 for the reference loops): shares of
// a product that are whole vectors cost what the whole product costs.
std::size_t vector_columns(kernel_path path);

// Doubles of packing buffer that reflect_columns() needs for products of
// up to `order` rows and columns (0 for the reference loops).
std::size_t pack_doubles(kernel_path path, std::size_t order);

// The reflection H = I - 2 v v' applied in place to `cols` columns of C,
// over its rows rows[0 .. rows.count-1]:
//
//   C(rows[r], j) = sum over p ascending of T(rows[p], j) * H(rows[r], rows[p])
//
// for r < rows.count and j < cols, where T is what C held before and
// H(i, l) = reflection_entry(v(i), v(l), i == l) (reflection.h), given as
// vr[p] = v(rows[p]).  Neither H nor a copy of C is needed: the entries of
// H are generated from vr as the product packs them, and C's columns are
// packed whole before they are overwritten (kernel/packing.h).  Where some entry
// of a column is at least `limit` in magnitude and its sums overflowed,
// the column is computed again, scaled (range.h); an infinite limit keeps
// the plain sums.  `pack` holds pack_doubles(path, order) doubles for an
// order at least rows.count and cols; it is scratch.  Not for the
// reference path, which forms H and T as matrices.
void reflect_columns(kernel_path path, index_set rows, std::size_t cols, const view& c,
                     const double* vr, double limit, double* pack);

// C(rows[r], j) = sum over p < depth.count, ascending, of
//                 T(depth[p], j) * H(rows[r], depth[p])
// for r < rows.count and j < cols, by the loops as the formula reads: row,
// column, then depth, with H and T formed as matrices.  C must not overlap
// H or T.
void product_reference(index_set rows, std::size_t cols, index_set depth,
                       const view& c, const view& h, const view& t);

// One entry of H w by the loop as the formula reads: the sum over p
// ascending of w[depth[p]] * H(i, depth[p]), hi being row i of H.
inline double row_times_vector(const double* hi, index_set depth, const double* w)
{
    double sum = 0.0;
    for (std::size_t p = 0; p < depth.count; ++p)
        sum = w[depth[p]] * hi[depth[p]] + sum;
    return sum;
}

}  // namespace householder
