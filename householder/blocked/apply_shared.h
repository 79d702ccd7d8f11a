// A set of reflections applied where the rows of its columns are shared
// among workers that hold the same columns (the process rows of a grid):
// worker r holds the rows of the chunks k with k mod parts == r
// (definition.h).  The arithmetic is apply_set.h's to the bit:
//
//   W = U' C      each worker forms its chunks' sums, each from +0.0
//                 (chunk_product storing them); every worker then has every
//                 chunk's sums (share.gather) and adds them in ascending
//                 chunk order to the first, which is the chunked sum;
//   W' = T' W     on each worker alike;
//   C = C - U W'  each worker for its own rows, U packed for those rows.
//
// A row's result depends on that row, U and W' alone, and W is the same
// sum in the same order as in one worker, so every bit is the one
// worker's.  The range rules look at whole columns: whether some entry
// reached the limit goes with each worker's sums, and a column
// that is to be computed again, or put back, is gathered whole on every
// worker, treated as apply_set treats it, and each keeps its rows.
//
// Nothing here talks to another worker but through share's hooks, which
// every worker must call in the same order: the blocks of columns are the
// same on each, as they hold the same columns.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "householder/blocked/apply_set.h"
#include "householder/blocked/reflector_set.h"
#include "householder/blocked/set_blocking.h"

namespace householder::blocked {

// The workers that share a set's rows, and this worker's buffers (sizes for
// sets of up to `order` rows: shared_sizes).
struct row_sharing {
    unsigned parts = 1, part = 0;
    // Every worker's `count` doubles from `mine`, one after another in the
    // workers' order, into `all`; counts[r] is worker r's count.
    void (*gather)(void* context, const double* mine, std::size_t count, const std::size_t* counts,
                   double* all);
    void* context;
    double* partials;  // this worker's chunks' sums of a block, and a flag: partial_doubles + 1
    double* gathered;  // every chunk's, and every worker's flag: partial_doubles + parts
    double* up;        // U over this worker's rows, MR rows at a time: u_rows_doubles
    double* column;    // a column gathered whole: column_doubles
    std::size_t* positions;  // this worker's rows' positions in S: order
    std::size_t* rows;       // and where they are in C (at): order
    std::size_t* tally;      // 4 parts
};

// The worker that holds row i.
inline unsigned row_holder(std::size_t i, unsigned parts)
{
    return static_cast<unsigned>(chunk_of(i) % parts);
}

// A team applies a set by rows to at most this many columns at a time (the
// narrowest run column_deal.h gives a member).
inline constexpr std::size_t rows_shared_columns = 96;

// W's doubles for a block of columns, every chunk's, for sets of up to
// `order` rows; U packed over up to order rows; a column's buffers.
template <class B>
struct shared_sizes {
    static std::size_t partial_doubles(std::size_t order)
    {
        const std::size_t chunks = order / chunk_rows + 2;
        return chunks * set_blocking<B>::w_rows(panel_width) * set_blocking<B>::most_columns;
    }
    static std::size_t u_rows_doubles(std::size_t order) { return (order + B::MR) * panel_width; }
    static std::size_t column_doubles(std::size_t order) { return 8 * order + 4 * panel_width; }
    // For a team sharing rows (team_rows.h): G's records, a block's applied
    // to the panel's columns after it, a set's applied to a group of
    // rows_shared_columns, or a block whole.
    static std::size_t team_partial_doubles(std::size_t order)
    {
        const std::size_t chunks = order / chunk_rows + 2;
        const std::size_t gram = panel_width * (panel_width - 1) / 2;
        const std::size_t block =
            set_blocking<B>::w_rows(block_width) * set_blocking<B>::column_block(panel_width - block_width);
        const std::size_t set =
            set_blocking<B>::w_rows(panel_width) * set_blocking<B>::column_block(rows_shared_columns);
        return std::max(chunks * std::max({gram, block, set}) + 1, order * block_width + 3 * chunks);
    }
};

template <class B>
[[gnu::always_inline]] inline void apply_set_shared(const reflector_set& p, const double* ut, const view& c,
                                                    const index_set& at, std::size_t cols, double* work,
                                                    const row_sharing& share)
{
    constexpr std::size_t NR = B::NR;
    constexpr std::size_t MR = static_cast<std::size_t>(B::MR);
    const std::size_t count = p.rows.count, nb = p.nb;
    const unsigned parts = share.parts;
    if (cols == 0 || count == 0)
        return;
    // My rows of S, and each worker's rows and chunks of it.
    std::size_t* rows_of = share.tally;               // rows of S, by worker
    std::size_t* chunks_of = share.tally + parts;     // chunks of S, by worker
    std::size_t* counts = share.tally + 2 * parts;    // doubles a worker sends
    std::size_t* taken = share.tally + 3 * parts;     // a worker's, added so far
    for (unsigned r = 0; r < parts; ++r)
        rows_of[r] = chunks_of[r] = 0;
    std::size_t mine = 0;
    for (std::size_t q = 0; q < count; ++q) {
        const unsigned r = row_holder(p.rows[q], parts);
        ++rows_of[r];
        if (r == share.part) {
            share.positions[mine] = q;
            share.rows[mine++] = at[q];
        }
    }
    for (std::size_t k = 0; k < p.chunks; ++k)
        ++chunks_of[row_holder(p.rows[p.chunk_starts[k]], parts)];
    // U over my rows, MR rows at a time (pack_u.h's second way).
    for (std::size_t q0 = 0; q0 < mine; q0 += MR) {
        double* dst = share.up + q0 * nb;
        for (std::size_t j = 0; j < nb; ++j)
            for (std::size_t r = 0; r < MR; ++r)
                dst[j * MR + r] = q0 + r < mine ? reflector_entry(p, share.positions[q0 + r], j) : 0.0;
    }
    reflector_set mine_set = p;
    mine_set.rows = index_set(share.rows, mine);

    const std::size_t nc_max = set_blocking<B>::column_block(cols);
    const std::size_t rows = set_blocking<B>::w_rows(nb);
    double* tp = kernel::align64(work);
    double* w = kernel::align64(tp + chunk_rows * nc_max);
    double* kept = kernel::align64(w + rows * nc_max);
    const magnitude_watch watch(p.limit);
    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        const std::size_t each = rows * kernel::round_up(nc, NR);
        std::uint64_t any = 0;
        std::size_t formed = 0;
        for (std::size_t k = 0; k < p.chunks; ++k) {
            const std::size_t q0 = p.chunk_starts[k], kc = p.chunk_starts[k + 1] - q0;
            if (row_holder(p.rows[q0], parts) != share.part)
                continue;
            const index_set chunk(at.index ? at.index + q0 : nullptr, kc);
            const view from{c.ref, c.ld, at.index ? c.r0 : c.r0 + q0, c.c0};
            any |= kernel::pack_columns<NR>(from, chunk, jc, nc, watch, tp);
            chunk_product<B>(p, ut, q0, kc, tp, nc, true, share.partials + formed++ * each);
        }
        // After each worker's sums, whether one of its entries reached the
        // limit.
        for (unsigned r = 0; r < parts; ++r) {
            counts[r] = chunks_of[r] * each + 1;
            taken[r] = 0;
        }
        share.partials[formed * each] = (any >> 63) != 0 ? 1.0 : 0.0;
        share.gather(share.context, share.partials, formed * each + 1, counts, share.gathered);
        bool reached = false;
        for (std::size_t r = 0, end = 0; r < parts; ++r) {
            end += counts[r];
            reached = reached || share.gathered[end - 1] != 0.0;
        }
        // The chunks' sums added in ascending chunk order, the first stored.
        for (std::size_t k = 0; k < p.chunks; ++k) {
            const unsigned r = row_holder(p.rows[p.chunk_starts[k]], parts);
            std::size_t start = 0;
            for (unsigned before = 0; before < r; ++before)
                start += counts[before];
            const double* sums = share.gathered + start + taken[r]++ * each;
            if (k == 0)
                std::memcpy(w, sums, each * sizeof(double));
            else
                for (std::size_t x = 0; x < each; ++x)
                    w[x] = w[x] + sums[x];
        }
        times_t<B>(p, nc, w);
        if (p.finite && !reached) {
            subtract_product<B>(mine_set, share.up, w, c, mine_set.rows, jc, nc);
            continue;
        }
        // NR columns at a time, kept before they are overwritten; then
        // each column whole on every worker.
        double* sent = share.column;                 // 2 mine: my rows before, then after
        double* all = sent + 2 * count;              // 2 count, worker after worker
        double* in = all + 2 * count;                // count, in S's order
        double* out = in + count;                    // count
        double* scratch = out + count;               // count + 2 nb
        for (unsigned r = 0; r < parts; ++r)
            counts[r] = 2 * rows_of[r];
        for (std::size_t j0 = 0; j0 < nc; j0 += NR) {
            const std::size_t width = std::min(NR, nc - j0);
            for (std::size_t q = 0; q < mine; ++q)
                std::memcpy(kept + q * NR, c.row(share.rows[q]) + jc + j0, width * sizeof(double));
            subtract_product<B>(mine_set, share.up, w + j0 * rows, c, mine_set.rows, jc + j0, width);
            for (std::size_t j = 0; j < width; ++j) {
                for (std::size_t q = 0; q < mine; ++q) {
                    sent[q] = kept[q * NR + j];
                    sent[mine + q] = c.row(share.rows[q])[jc + j0 + j];
                }
                share.gather(share.context, sent, 2 * mine, counts, all);
                for (unsigned r = 0; r < parts; ++r)
                    taken[r] = 0;
                for (std::size_t q = 0; q < count; ++q) {
                    const unsigned r = row_holder(p.rows[q], parts);
                    std::size_t start = 0;
                    for (unsigned before = 0; before < r; ++before)
                        start += counts[before];
                    in[q] = all[start + taken[r]];
                    out[q] = all[start + rows_of[r] + taken[r]++];
                }
                redo_or_restore_column(p, in, view{{nullptr, out}, 1, 0, 0}, index_set(count), 0, scratch);
                for (std::size_t q = 0; q < mine; ++q)
                    c.row(share.rows[q])[jc + j0 + j] = out[share.positions[q]];
            }
        }
    }
}

}  // namespace householder::blocked
