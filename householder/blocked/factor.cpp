/*
 * Factors a panel of reflectors one block at a time. block_of carves each block out of the panel's
 * columns, tau and T. The block's reflections are made, and if panel columns remain to its right,
 * its compact WY form is built and applied to them. Once every block is done, the panel's own T is
 * formed, but only if some block made a reflection. The shared variant follows the same order, but
 * sets each block's chunk boundaries before reflecting, because the block's row sums are split
 * among workers by chunk.
 */
#include "householder/blocked/factor.h"

#include <algorithm>

#include "householder/blocked/apply_shared.h"
#include "householder/blocked/products.h"

namespace householder::blocked {

namespace {

// The block of panel p from its column b0: its columns from b0 over the
// rows from its diagonal on, its tau and its diagonal block of T.
reflector_set block_of(const reflector_set& p, std::size_t b0)
{
    reflector_set block;
    block.k0 = p.k0 + b0;
    // The last block may be narrower: with nb = 10, b0 = 8 and a block width of 4, it spans 2
    // columns.
    block.nb = std::min(block_width, p.nb - b0);
    block.rows = index_set(p.rows.index + b0, p.rows.count - b0);
    // Offset by b0 rows and b0 columns, so the block starts on the panel's diagonal.
    block.columns = p.columns + b0 * p.stride + b0;
    block.stride = p.stride;
    block.tau = p.tau + b0;
    // The diagonal block of the panel's T is the block's own T, because U is zero above the
    // block's rows in its columns.
    block.t = p.t + b0 * p.t_stride + b0;
    block.t_stride = p.t_stride;
    return block;
}

}  // namespace

void factor_panel(kernel_path path, reflector_set& p, const panel_buffers& b)
{
    const std::size_t count = p.rows.count;
    // Reset here so that, after the loop, it tells whether any block made a reflection.
    p.applies = false;
    for (std::size_t b0 = 0; b0 < p.nb; b0 += block_width) {
        reflector_set block = block_of(p, b0);
        reflect_block(path, block, b.work);
        p.applies = p.applies || block.applies;
        // The number of panel columns to the right of this block, which are the ones its
        // reflections still have to reach.
        const std::size_t after = p.nb - b0 - block.nb;
        // Skipped when the block reflects nothing or is the panel's last, since no later column
        // would use its WY form.
        if (!block.applies || after == 0)
            continue;
        block.chunk_starts = b.block_chunks;
        // Chunks over the block's rows alone, needed by form_compact_wy's sums of G.
        block.chunks = chunk_boundaries(block.rows, b.block_chunks);
        form_compact_wy(path, block, b.block_u, b.g, b.work);
        // The panel's columns after the block, its rows from the block's
        // diagonal on, in P.
        apply_set(path, block, b.block_u, view{{nullptr, p.columns}, p.stride, b0, b0 + block.nb},
                  index_set(count - b0), after, b.work);
    }
    // Without any reflection, p's T, finite and limit are left as they were.
    if (p.applies)
        form_compact_wy(path, p, b.u, b.g, b.work);
}

void factor_panel_shared(kernel_path path, reflector_set& p, const panel_buffers& b, const row_sharing& share)
{
    const std::size_t count = p.rows.count;
    p.applies = false;
    for (std::size_t b0 = 0; b0 < p.nb; b0 += block_width) {
        reflector_set block = block_of(p, b0);
        block.chunk_starts = b.block_chunks;
        block.chunks = chunk_boundaries(block.rows, b.block_chunks);
        reflect_block_shared(path, block, b.work, share);
        p.applies = p.applies || block.applies;
        const std::size_t after = p.nb - b0 - block.nb;
        if (!block.applies || after == 0)
            continue;
        form_compact_wy_shared(path, block, b.block_u, b.g, b.work, share);
        apply_set_shared(path, block, b.block_u, view{{nullptr, p.columns}, p.stride, b0, b0 + block.nb},
                         index_set(count - b0), after, b.work, share);
    }
    if (p.applies)
        form_compact_wy_shared(path, p, b.u, b.g, b.work, share);
}

}  // namespace householder::blocked
