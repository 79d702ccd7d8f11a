// A panel factored: its blocks in turn, each block's reflections made
// within it and applied to the panel's columns after it, then the panel's
// T (form_t.h).
#pragma once

#include <cstddef>

#include "householder/blocked/reflector_set.h"
#include "householder/product.h"

namespace householder::blocked {

// The buffers of factoring one panel of up to `order` rows.
struct panel_buffers {
    double* u;                   // the panel's U packed (products.h: u_doubles for panel_width)
    double* block_u;             // a block's U packed (u_doubles for block_width)
    std::size_t* block_chunks;   // order + 1 entries
    double* g;                   // panel_width x panel_width
    double* work;                // a member's buffer (products.h: work_doubles)
};

// Panel p (k0, nb, rows, P, its chunks, tau and t set) factored in P: R on
// and above its diagonal, U below, tau, and, when some reflection is made
// (p.applies), T with p.finite and p.limit, and U packed in b.u for
// apply_set.
void factor_panel(kernel_path path, reflector_set& p, const panel_buffers& b);

struct row_sharing;

// The same, where P's rows are shared among workers by chunks
// (apply_shared.h: row_holder), each reading and writing its own: every
// sum over rows formed by its chunks' holders and put together in chunk
// order (block_shared.h, form_shared.h, apply_shared.h), so every bit is
// factor_panel's.  Every worker calls it alike, with its own tau, T, G and
// block_chunks; U is packed as MR columns over each worker's own rows in
// b.u (the rows' way is for the caller: pack_reflector_rows).
void factor_panel_shared(kernel_path path, reflector_set& p, const panel_buffers& b, const row_sharing& share);

}  // namespace householder::blocked
