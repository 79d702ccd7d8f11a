// The default method's product (reflection_product.h) on each kernel path:
// the path's tile, the buffer its packing needs, and the product compiled
// for the path's instructions (reflection_paths.cpp), one row a path.
#pragma once

#include <cstddef>

#include "householder/matrix.h"
#include "householder/product.h"

namespace householder::kernel {

struct reflection_path {
    std::size_t tile_columns;    // columns of one register tile
    std::size_t vector_columns;  // columns of one vector
    // Doubles of packing buffer for products of up to `order` rows and
    // columns.
    std::size_t (*pack_doubles)(std::size_t order);
    // The contract of reflect_columns() in product.h, with rows.count > 0.
    void (*reflect)(const index_set& rows, std::size_t cols, const view& c, const double* vr, double limit,
                    double* pack);
};

// The row of `path`.  The reference path's is one column, no buffer and,
// for a product asked of it all the same, the 128-bit one; a path that this
// machine's instructions cannot have (avx2 and avx512 off x86) is the
// 128-bit path's.
const reflection_path& reflection_entries(kernel_path path);

}  // namespace householder::kernel
