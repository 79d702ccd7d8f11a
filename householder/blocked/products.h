// The blocked method's products on each kernel path: a block's reflections
// made within it (block.h), U packed (pack_u.h), a set's compact WY form
// (form_t.h) and a set applied (apply_set.h; to one column straight from
// A's rows, apply_column.h), each compiled for the path's
// instructions (products.cpp).
#pragma once

#include <cstddef>

#include "householder/blocked/reflector_set.h"
#include "householder/matrix.h"
#include "householder/product.h"

namespace householder::blocked {

// Doubles of the packed U of `width` reflectors over up to `order` rows
// (both ways).
std::size_t u_doubles(kernel_path path, std::size_t order, std::size_t width);

// Doubles of one member's buffer for sets of up to `order` rows.
std::size_t work_doubles(kernel_path path, std::size_t order);

// The reflections of a block made and applied within it (block.h).
void reflect_block(kernel_path path, reflector_set& p, double* scratch);

// U of set p packed both ways into u (u_doubles), as form_compact_wy
// packs it.
void pack_reflectors(kernel_path path, const reflector_set& p, double* u);

// The compact WY form of set p: U packed both ways into u (u_doubles),
// G = U' U into g (nb x panel_width doubles), then T, p.finite and p.limit
// (form_t.h).  `work` is a member's buffer.
void form_compact_wy(kernel_path path, reflector_set& p, double* u, double* g, double* work);

// Set p applied to `cols` columns of c over its rows, in place, row S[q]
// at c.row(at[q]) (apply_set.h); u as form_compact_wy or pack_reflectors
// left it, `work` a member's buffer.
void apply_set(kernel_path path, const reflector_set& p, const double* u, const view& c, index_set at,
               std::size_t cols, double* work);

struct row_sharing;

// The reflections of a block made and applied within it where its rows are
// shared (block_shared.h); p.chunk_starts and p.chunks set.
void reflect_block_shared(kernel_path path, reflector_set& p, double* scratch, const row_sharing& share);

// The compact WY form of set p where its rows are shared (form_shared.h):
// U packed as MR columns over the rows held here into u, G and T.
void form_compact_wy_shared(kernel_path path, reflector_set& p, double* u, double* g, double* work,
                            const row_sharing& share);

// U of set p packed as MR columns into u over the rows held here alone
// (apply_set_shared reads no other).
void pack_held_reflectors(kernel_path path, const reflector_set& p, double* u, const row_sharing& share);

// U of set p packed as MR rows (the second way) into u for the share of
// its rows, in whole groups of MR, of member `member` of `members`.
void pack_reflector_rows(kernel_path path, const reflector_set& p, double* u, unsigned member, unsigned members);

// Set p applied to `cols` columns of c over its rows, row S[q] at
// c.row(at[q]), where the rows are shared among workers that hold the same
// columns (apply_shared.h), each writing its own; every one of them calls
// it alike.
void apply_set_shared(kernel_path path, const reflector_set& p, const double* u, const view& c,
                      const index_set& at, std::size_t cols, double* work, const row_sharing& share);

// The doubles of a row_sharing's buffers for sets of up to `order` rows:
// partials and gathered each, up, column.
struct shared_buffer_sizes {
    std::size_t partials, up, column;
};
shared_buffer_sizes shared_buffers(kernel_path path, std::size_t order);

// The same for a team sharing the rows of sets of up to `order` rows
// (team_rows.h): partials and gathered each (gathered: plus 4 for each
// worker), up, column.
shared_buffer_sizes team_sharing_buffers(kernel_path path, std::size_t order);

// A set applied to the one column c (C(q) at c[S[q] * ld]) straight from
// the rows of the reduced A, its reflectors below the diagonal of columns
// k0 .. k0 + nb - 1 (row i at row_of(a, i, ld_a)), T(l, j) at t[l * t_stride
// + j]: apply_set's bits, or false and the column as it was where those
// cannot be promised this way (apply_column.h).  `in` holds S.count
// doubles, `sums` 3 panel_width.
bool apply_to_column(kernel_path path, const index_set& s, std::size_t k0, std::size_t nb, const double* t,
                     std::size_t t_stride, matrix_ref a, std::size_t ld_a, double* c, std::size_t ld,
                     double* in, double* sums);

}  // namespace householder::blocked
