#include "householder/sweep.h"

#include <algorithm>
#include <atomic>

#include "householder/range.h"
#include "householder/reflection.h"
#include "householder/structure.h"
#include "householder/team.h"

namespace householder {

namespace {

// The work of the sweep as the progress hook counts it.
struct progress_count {
    double done = 0;   // columns before the current one
    double total = 0;  // all columns

    static double column(std::size_t m)
    {
        const double x = static_cast<double>(m);
        return x * x * x;
    }
    void report(const system_storage& s, double work) const
    {
        if (s.progress.report)
            s.progress.report(s.progress.context, total > 0 ? std::min(1.0, (done + work) / total) : 1.0);
    }
};

// Columns of the product between two reports of progress, when there is
// anyone to tell: a whole number of every path's tiles, and the blocking
// packs T in column blocks of about this width anyway, so that the parts
// cost what the whole would.  Each entry of C is the same sum either way.
constexpr std::size_t progress_columns = 480;

// [begin, end) of a range.
struct span {
    std::size_t begin;
    std::size_t end;
};

// Member p's part of count items shared among `size` members: equal parts,
// in member order.
span share(std::size_t count, unsigned p, unsigned size)
{
    return {count * p / size, count * (p + 1) / size};
}

// Member p's part of `cols` columns: whole tiles of `tile` columns.
span share_tiles(std::size_t cols, std::size_t tile, unsigned p, unsigned size)
{
    const span tiles = share((cols + tile - 1) / tile, p, size);
    return {std::min(cols, tiles.begin * tile), std::min(cols, tiles.end * tile)};
}

// One reflection of column k applied to the rows `rows` of the trailing
// block (all m of them, or the rows where v is non-zero): with H formed at
// rows x rows,
//
//   A(k + rows, k+1 .. k+cols) = H T(rows, 1 .. cols)   (depth: rows)
//   b(k + rows)                = H w(rows)
//
// Every member forms its part of the rows of H and copies its columns of T,
// the columns it will multiply; once all of H is formed, it multiplies its
// columns, whole tiles of the kernel, and its part of the rows of b.  Each
// entry is one sum over the depth in ascending order whoever computes it,
// so the result does not depend on how many members share the work.
struct reflection_step {
    const system_storage* s;
    std::size_t k;
    index_set rows;
    std::size_t cols;
    bool whole_column;      // T's column 0 is copied too, and column k of A set to -nu e1
    double nu;
    double limit;           // copy_watching's bound
    std::atomic<bool> big;  // some entry copied into T may let a sum overflow
    const progress_count* count;
};

// b(k + rows[from .. to-1]) of the step.
void rhs_part(const reflection_step& step, std::size_t from, std::size_t to, view h)
{
    const system_storage& s = *step.s;
    if (step.rows.index) {
        product_vector({step.rows.index + from, to - from}, step.rows, h, s.w, s.b + step.k);
    } else {
        h.r0 += from;
        product_vector(to - from, step.rows, h, s.w, s.b + step.k + from);
    }
}

void apply_member(void* context, unsigned member, unsigned size)
{
    reflection_step& step = *static_cast<reflection_step*>(context);
    const system_storage& s = *step.s;
    const std::size_t n = s.n, k = step.k, m = n - k;
    const view h{s.h, m, 0, 0};
    const span rows = share(step.rows.count, member, size);
    const span cols = share_tiles(step.cols, tile_columns(s.path), member, size);

    reflection_rows(s.v, step.rows, rows.begin, rows.end, h);
    const std::size_t from = member == 0 && step.whole_column ? 0 : 1 + cols.begin;
    bool big = false;
    for (std::size_t p = 0; p < step.rows.count; ++p) {
        const std::size_t i = step.rows[p];
        big |= copy_watching(row_of(s.a, k + i, n) + k + from, 1 + cols.end - from,
                             row_of(s.t, i, m) + from, step.limit);
    }
    if (big)
        step.big.store(true, std::memory_order_relaxed);
    // Column k is set, not computed: -nu on the diagonal, zeros below.
    if (member == 0 && step.whole_column) {
        row_of(s.a, k, n)[k] = -step.nu;
        for (std::size_t i = 1; i < m; ++i)
            row_of(s.a, k + i, n)[k] = 0.0;
    }
    if (size > 1)
        meet(s.crew);

    // My columns of H T, in parts when someone is told the progress.
    double* pack = s.pack + member * s.pack_stride;
    const bool tell = member == 0 && s.progress.report;
    const std::size_t part = tell ? progress_columns : cols.end - cols.begin;
    for (std::size_t j = cols.begin; j < cols.end; j += part) {
        const std::size_t width = std::min(part, cols.end - j);
        product(s.path, step.rows, width, step.rows, view{s.a, n, k, k + 1 + j}, h,
                view{s.t, m, 0, 1 + j}, pack);
        if (tell)
            step.count->report(s, progress_count::column(m) * static_cast<double>(j + width - cols.begin) /
                                      static_cast<double>(cols.end - cols.begin));
    }
    // Rows of b in fours, as product_vector takes them alone.
    const span b_rows = share_tiles(step.rows.count, 4, member, size);
    rhs_part(step, b_rows.begin, b_rows.end, h);
}

// Applies the step, shared among the team when its product is worth it,
// then computes again what overflowed.  w must hold b(k + rows).
void apply_step(reflection_step& step, bool h_finite)
{
    const system_storage& s = *step.s;
    const double depth = static_cast<double>(step.rows.count);
    const double work = depth * depth * static_cast<double>(step.cols);
    if (s.crew && work >= s.shared_work)
        run_job(s.crew, {apply_member, &step});
    else
        apply_member(&step, 0, 1);
    if (step.big.load(std::memory_order_relaxed))
        redo_overflowed_columns(s, step.k, step.rows, step.cols, step.limit, h_finite);
    redo_overflowed_vector(s, step.k, step.rows, step.limit, h_finite);
}

// The reflection applied as it is written: all of H and T formed, every
// term of every sum computed.
void apply_dense(const system_storage& s, std::size_t k, double nu, const progress_count& count)
{
    const std::size_t m = s.n - k;
    std::copy_n(s.b + k, m, s.w);
    reflection_step step{&s, k, m, m - 1, true, nu, overflow_limit(m), {false}, &count};
    apply_step(step, reflection_finite(s.v, m));
}

// The reflection applied to its non-zero work only.  With S the l where
// v(l) != 0, H(i, l) = -2 v(i) v(l) is +-0.0 whenever i or l is outside S
// (i != l), and H(l, l) = 1 for l outside S.  Every new entry is a sum from
// +0.0 of products taken one at a time, and such a partial sum is never
// -0.0 in round-to-nearest; so adding a product that is +-0.0, which it is
// whenever one factor is +-0.0 and the other finite, changes no bit.
// Hence, with v, T and w finite:
//
//   row i in S:      the sum over l in S only, l ascending;
//   row i not in S:  T(i, c) itself, with -0.0 turned into +0.0 (and b the
//                    same).
//
// This is still the product H T term for term and in the same order; only
// terms that are exact zeros, and so cannot change a bit, are not computed.
// Beyond the extents of the rows of S, T is +0.0 there, so those columns
// of the rows of S stay +0.0.  Only the S x S entries of H and the rows S
// of T within those extents are formed.  v holds v(l) for l in S.
void apply_structured(const system_storage& s, std::size_t k, index_set rows, std::size_t end,
                      const progress_count& count)
{
    const std::size_t m = s.n - k;
    const std::size_t cols = end > k + 1 ? end - (k + 1) : 0;

    clear_negative_zeros(s, k, rows);
    for (std::size_t p = 0; p < rows.count; ++p)
        s.w[rows[p]] = s.b[k + rows[p]];
    reflection_step step{&s, k, rows, cols, false, 0.0, overflow_limit(m), {false}, &count};
    apply_step(step, true);

    for (std::size_t p = 0; p < rows.count; ++p) {
        row_extent& e = s.extent[k + rows[p]];
        e.end = std::max(end, k + 1);
        e.negative_zero = false;
    }
}

struct sweep_state {
    finiteness finite;
    progress_count count;
};

// Column k when the sweep tracks the zeros of A: the column is read only in
// the rows that may hold something other than +0.0 in it, and reflected by
// apply_structured when that is exact and pays.  Returns false when the
// column is to be reflected with every term computed instead.
bool reduce_column_structured(const system_storage& s, std::size_t k, sweep_state& state)
{
    const std::size_t n = s.n;
    const index_set candidates(s.candidates, column_candidates(s, k, s.candidates));

    // The skip test: the rows left out hold +0.0 in this column.
    bool below = false;
    for (std::size_t p = 1; p < candidates.count && !below; ++p)
        below = !(row_of(s.a, k + candidates[p], n)[k] == 0.0);
    if (!below) {
        advance_begins(s, k, candidates);
        return true;
    }

    // The reflection vector of the column without its +0.0 entries: they
    // add +0.0 to each sum of squares, which changes no bit, and their
    // entries of v are +0.0.  v(p) of the candidates lands in v[p] first.
    double* col = s.w;
    for (std::size_t p = 0; p < candidates.count; ++p)
        col[p] = row_of(s.a, k + candidates[p], n)[k];
    const double nu = reflection_vector(col, candidates.count, s.v);

    bool v_finite;
    const index_set rows(s.support, nonzero_entries(s.v, candidates, s.support, v_finite));
    const std::size_t end = widest_extent(s, k, rows);
    const std::size_t m = n - k;
    const double width = end > k + 1 ? static_cast<double>(end - (k + 1)) : 0.0;
    const double work = static_cast<double>(rows.count) * static_cast<double>(rows.count) * width;
    const double dense = static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(m - 1);
    if (!v_finite || work > s.structured_share * dense)
        return false;
    if (state.finite == finiteness::unknown)
        state.finite = trailing_block_finite(s, k) ? finiteness::finite : finiteness::not_finite;
    if (state.finite != finiteness::finite)
        return false;

    // v(l) at l: candidates[p] >= p, so from the last down nothing is
    // overwritten before it is moved.
    for (std::size_t p = candidates.count; p-- > 0;)
        s.v[candidates[p]] = s.v[p];

    row_of(s.a, k, n)[k] = -nu;
    for (std::size_t p = 1; p < candidates.count; ++p)
        row_of(s.a, k + candidates[p], n)[k] = 0.0;
    apply_structured(s, k, rows, end, state.count);
    if (!rows_finite(s, k, rows, end))
        state.finite = finiteness::not_finite;
    advance_begins(s, k, candidates);
    return true;
}

// Column k with every term computed.
void reduce_column_dense(const system_storage& s, std::size_t k, const progress_count& count)
{
    const std::size_t n = s.n;
    const std::size_t m = n - k;

    // Nothing below the diagonal (NaN counts as something): no reflection.
    bool below = false;
    for (std::size_t i = k + 1; i < n && !below; ++i)
        below = !(row_of(s.a, i, n)[k] == 0.0);
    if (!below)
        return;

    double* col = s.w;  // scratch until the right-hand side needs it
    for (std::size_t i = 0; i < m; ++i)
        col[i] = row_of(s.a, k + i, n)[k];
    apply_dense(s, k, reflection_vector(col, m, s.v), count);
}

}  // namespace

void triangularise(const system_storage& s, std::size_t first, std::size_t last)
{
    sweep_state state{s.structured_share > 0 ? survey(s) : finiteness::not_finite, {}};
    for (std::size_t k = first; k < last; ++k)
        state.count.total += progress_count::column(s.n - k);
    state.count.report(s, 0);
    for (std::size_t k = first; k < last; ++k) {
        if (state.finite == finiteness::not_finite || !reduce_column_structured(s, k, state)) {
            reduce_column_dense(s, k, state.count);
            if (state.finite != finiteness::not_finite) {
                note_dense_reflection(s, k);
                if (state.finite == finiteness::finite)
                    state.finite = finiteness::unknown;
            }
        }
        state.count.done += progress_count::column(s.n - k);
        state.count.report(s, 0);
    }
}

}  // namespace householder
