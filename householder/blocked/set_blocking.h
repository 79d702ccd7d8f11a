// The sizes of the buffers of the blocked method's products on a kernel
// path's register tile B (householder/kernel/blocking.h): W, a block of
// columns, U packed both ways (pack_u.h), and each member's buffer.
#pragma once

#include <algorithm>
#include <cstddef>

#include "householder/blocked/definition.h"
#include "householder/kernel/blocking.h"

namespace householder::blocked {

// Columns of one block of the products, at most.
constexpr std::size_t block_columns = 384;

template <class B>
struct set_blocking {
    static constexpr int MR = B::MR;
    static constexpr std::size_t NR = B::NR;
    // Rows of W: nb rounded up to whole tiles.
    static std::size_t w_rows(std::size_t nb) { return kernel::round_up(nb, MR); }
    static constexpr std::size_t most_columns = kernel::round_up(block_columns, NR);
    // Blocks of equal width, each a whole number of panels of NR columns.
    static std::size_t column_block(std::size_t cols)
    {
        const std::size_t blocks = (cols + most_columns - 1) / most_columns;
        return kernel::round_up((cols + blocks - 1) / blocks, NR);
    }
    // The packed U of `width` reflectors over up to `order` rows, both ways.
    static std::size_t u_doubles(std::size_t order, std::size_t width)
    {
        return 2 * (order + MR) * kernel::round_up(width, MR) + 2 * 64 / sizeof(double);
    }
    // One member's buffers for sets of up to `order` rows: a chunk's packed
    // rows of a block (or of U, for G), W for a block, and a block's columns
    // kept with scratch for one computed again; or a block's reflections'
    // scratch (block.h), or T's (form_t.h).
    static std::size_t work_doubles(std::size_t order)
    {
        const std::size_t widest = kernel::round_up(panel_width, NR);
        const std::size_t products = chunk_rows * std::max(most_columns, widest) +
                                     w_rows(panel_width) * std::max(most_columns, widest) + order * NR +
                                     2 * order + 2 * panel_width + 4 * 64 / sizeof(double);
        return std::max({products, (2 + block_width) * order, panel_width * panel_width});
    }
};

}  // namespace householder::blocked
