// The compact WY form of a set (form_t.h) where the set's rows are shared
// among workers by chunks (apply_shared.h: row_holder): each worker packs U
// over its own rows and forms its chunks' sums of G = U' U, each from +0.0;
// the sums are gathered, added in ascending chunk order on every worker
// (the first chunk's stored, as gram stores it), and T formed from G on
// every worker alike: gram's bits, and form_t's.
#pragma once

#include <cstddef>

#include "householder/blocked/chunk_gather.h"
#include "householder/blocked/form_t.h"
#include "householder/blocked/pack_u.h"

namespace householder::blocked {

// U of set p packed as MR columns into ut over the rows held here, G and T
// formed as above, then p.finite and p.limit; g holds nb x panel_width
// doubles, `work` a member's buffer.  Every worker calls it alike.
template <class B>
[[gnu::always_inline]] inline void form_compact_wy_shared(reflector_set& p, double* ut, double* g, double* work,
                                                          const row_sharing& share)
{
    constexpr std::size_t NR = B::NR;
    const std::size_t nb = p.nb;
    const unsigned parts = share.parts;
    std::size_t* counts = share.tally;
    std::size_t* starts = share.tally + parts;
    std::size_t* taken = share.tally + 2 * parts;
    const std::size_t mine = held_positions(p, share);
    const bool finite = pack_u_columns<B>(p, ut, index_set(share.positions, mine));
    // My chunks' sums, G's entries above the diagonal of each.
    const std::size_t cols = kernel::round_up(nb, NR);
    const std::size_t rows = set_blocking<B>::w_rows(nb);
    const std::size_t each = nb * (nb - 1) / 2;
    double* w = kernel::align64(work);
    double* bp = kernel::align64(w + rows * cols);
    std::size_t formed = 0;
    for (std::size_t k = 0; k < p.chunks; ++k) {
        if (chunk_holder(p, k, parts) != share.part)
            continue;
        const std::size_t q0 = p.chunk_starts[k], kc = p.chunk_starts[k + 1] - q0;
        pack_gram_chunk<B>(p, q0, kc, bp);
        chunk_product<B, true>(p, ut, q0, kc, bp, cols, true, w);
        double* record = share.partials + formed++ * each;
        for (std::size_t l = 0; l < nb; ++l)
            for (std::size_t j = l + 1; j < nb; ++j)
                *record++ = gram_entry<B>(w, rows, l, j);
    }
    share.partials[formed * each] = finite ? 1.0 : 0.0;
    chunk_counts(p, 0, parts, each, 1, counts, starts);
    share.gather(share.context, share.partials, formed * each + 1, counts, share.gathered);
    visit_chunks(p, 0, parts, each, starts, share.gathered, taken, [&](std::size_t k, const double* record) {
        for (std::size_t l = 0; l < nb; ++l)
            for (std::size_t j = l + 1; j < nb; ++j, ++record)
                g[l * panel_width + j] = k == 0 ? *record : g[l * panel_width + j] + *record;
    });
    bool all_finite = true;
    for (unsigned r = 0; r < parts; ++r)
        all_finite = all_finite && extras_of(r, 1, counts, starts, share.gathered)[0] != 0.0;
    form_t(p, g, panel_width, all_finite, work);
}

}  // namespace householder::blocked
