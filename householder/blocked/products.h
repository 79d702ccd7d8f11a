// The blocked method's products on each kernel path: a block's reflections
// made within it (block.h), U packed (pack_u.h), a set's compact WY form
// (form_t.h) and a set applied (apply_set.h), each compiled for the path's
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

}  // namespace householder::blocked
