#include "householder/sweep.h"

#include <algorithm>
#include <limits>

#include "householder/blocked/sweep.h"
#include "householder/accuracy.h"
#include "householder/formed.h"
#include "householder/range.h"
#include "householder/reflection.h"
#include "householder/reflection_log.h"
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
// anyone to tell: a whole number of every path's tiles and vectors, so
// that the parts cost what the whole would.  Each entry of C is the same
// sum either way.
constexpr std::size_t progress_columns = 480;

// One reflection of column k applied to the rows `rows` of the trailing
// block (all m of them, or the rows where v is non-zero), its entries of v
// gathered as vr[p] = v(rows[p]), and the columns after k that are held
// numbered from 1:
//
//   A(k + rows, 1 .. cols) = H T(rows, 1 .. cols)
//   B(k + rows, ..)        = H B(k + rows, ..)      (where B is held)
//
// Every member packs and multiplies its own share of the columns, whole
// vectors of the kernel, and the last member B; nothing is shared but v,
// so the members meet only when the step is done.  Each entry is one sum
// over the rows in ascending order whoever computes it, so the result does
// not depend on how many members share the work.
struct reflection_step {
    const system_storage* s;
    std::size_t k;
    std::size_t after;  // first_after(s, k): column 1 of the product
    index_set rows;
    std::size_t cols;
    const double* vr;
    double limit;       // sums from entries this large may overflow; inf: v is not finite
    const progress_count* count;
};

void apply_member(void* context, unsigned member, unsigned size)
{
    const reflection_step& step = *static_cast<reflection_step*>(context);
    const system_storage& s = *step.s;
    const std::size_t m = s.n - step.k;
    const span cols = share_units(step.cols, vector_columns(s.path), member, size);
    double* pack = s.pack + member * s.pack_stride;

    // My columns, in parts when someone is told the progress.
    const bool tell = member == 0 && s.progress.report;
    const std::size_t part = tell ? progress_columns : cols.end - cols.begin;
    for (std::size_t j = cols.begin; j < cols.end; j += part) {
        const std::size_t width = std::min(part, cols.end - j);
        reflect_columns(s.path, step.rows, width, view{s.a, s.width, step.k, step.after + j}, step.vr,
                        step.limit, pack);
        if (tell)
            step.count->report(s, progress_count::column(m) * static_cast<double>(j + width - cols.begin) /
                                      static_cast<double>(cols.end - cols.begin));
    }
    if (s.b && member == size - 1)
        reflect_columns(s.path, step.rows, s.rhs, view{{nullptr, s.b}, s.b_stride, step.k, 0}, step.vr,
                        step.limit, pack);
}

// Column k's reflection, v in s.v at the places `rows` lists, applied to
// the `cols` columns held after k and to B, shared among the team when its
// product is worth it; with `whole_column` (the holder's dense step),
// column k becomes -nu e1.  The reference path forms H and T instead.
void apply_step(const system_storage& s, std::size_t k, index_set rows, std::size_t cols,
                bool whole_column, double nu, bool v_finite, const progress_count& count)
{
    const std::size_t m = s.n - k;
    const std::size_t after = first_after(s, k);
    const double limit = overflow_limit(m);

    // Column k is set, not computed: -nu on the diagonal, zeros below.  No
    // product reads it.
    if (whole_column) {
        row_of(s.a, k, s.width)[after - 1] = -nu;
        for (std::size_t i = 1; i < m; ++i)
            row_of(s.a, k + i, s.width)[after - 1] = 0.0;
    }
    if (s.path == kernel_path::reference) {
        apply_formed(s, k, rows, cols, limit, v_finite);
        return;
    }
    if (cols == 0 && !s.b)
        return;  // nothing of it is held here
    const double* vr = s.v;
    if (rows.index) {
        for (std::size_t p = 0; p < rows.count; ++p)
            s.w[p] = s.v[rows[p]];
        vr = s.w;
    }
    reflection_step step{&s, k, after, rows, cols, vr,
                         v_finite ? limit : std::numeric_limits<double>::infinity(), &count};
    const double depth = static_cast<double>(rows.count);
    const double work = depth * depth * static_cast<double>(cols);
    if (s.crew && work >= s.shared_work)
        run_job(s.crew, {apply_member, &step});
    else
        apply_member(&step, 0, 1);
}

// The reflection applied with every term computed.
void apply_dense(const system_storage& s, std::size_t k, double nu, bool holder,
                 const progress_count& count)
{
    const std::size_t m = s.n - k;
    apply_step(s, k, m, s.width - first_after(s, k), holder, nu, reflection_finite(s.v, m), count);
}

// The reflection applied to its non-zero work only.  With S the l where
// v(l) != 0, H(i, l) = -2 v(i) v(l) is +-0.0 whenever i or l is outside S
// (i != l), and H(l, l) = 1 for l outside S.  Every new entry is a sum from
// +0.0 of products taken one at a time, and such a partial sum is never
// -0.0 in round-to-nearest; so adding a product that is +-0.0, which it is
// whenever one factor is +-0.0 and the other finite, changes no bit.
// Hence, with v, T and B finite:
//
//   row i in S:      the sum over l in S only, l ascending;
//   row i not in S:  T(i, c) itself, with -0.0 turned into +0.0 (and B the
//                    same).
//
// This is still the product H T term for term and in the same order; only
// terms that are exact zeros, and so cannot change a bit, are not computed.
// Beyond the extents of the rows of S, T is +0.0 there, so those columns
// of the rows of S stay +0.0.  Only the S x S entries of H and the rows S
// of T within those extents take part.  v holds v(l) for l in S.
void apply_structured(const system_storage& s, std::size_t k, index_set rows, std::size_t end,
                      const progress_count& count)
{
    const std::size_t after = first_after(s, k);
    const std::size_t cols = end > after ? end - after : 0;

    clear_negative_zeros(s, k, rows);
    apply_step(s, k, rows, cols, false, 0.0, true, count);

    // The rows of S may now hold something anywhere in the columns the
    // product wrote, also where they held only +0.0 here before (when
    // column k is held elsewhere).
    for (std::size_t p = 0; p < rows.count; ++p) {
        row_extent& e = s.extent[k + rows[p]];
        e.begin = std::min(e.begin, after);
        e.end = std::max(end, after);
        e.negative_zero = false;
    }
}

struct sweep_state {
    finiteness finite;
    progress_count count;
};

// The rows of the trailing block of column k that may hold something
// other than +0.0 in column k (or, for those who do not hold it, before the
// columns after k): all of them unless the sweep tracks the zeros of A.
index_set candidate_rows(const system_storage& s, std::size_t k, const sweep_state& state)
{
    if (state.finite == finiteness::not_finite)
        return s.n - k;
    return {s.candidates, column_candidates(s, k, s.candidates)};
}

// The reflection of column k, held here as column `at`: read only in the
// candidate rows, the rows left out holding +0.0 in it.  The skip test
// looks below the diagonal; the reflection vector of the column without its
// +0.0 entries is the one of the whole column, as they add +0.0 to each sum
// of squares, which changes no bit, and their entries of v are +0.0 (s * 0
// with s finite).  Where v is not finite, it is computed from the whole
// column as written.  What the plus sign of the reflection may cost the
// column is found with v, where the vector's norm is at hand
// (column_error, accuracy.h).
column_reflection find_reflection(const system_storage& s, std::size_t k, std::size_t at,
                                  index_set candidates)
{
    const std::size_t m = s.n - k;
    column_reflection r;
    bool below = false;
    for (std::size_t p = 1; p < candidates.count && !below; ++p)
        below = !(row_of(s.a, k + candidates[p], s.width)[at] == 0.0);
    if (!below) {
        r.skip = true;
        return r;
    }

    double* col = s.w;  // scratch until the right-hand side needs it
    for (std::size_t p = 0; p < candidates.count; ++p)
        col[p] = row_of(s.a, k + candidates[p], s.width)[at];
    double nu_over_lambda = 0;
    r.nu = reflection_vector(col, candidates.count, s.v, &nu_over_lambda);
    r.cancellation = column_error(nu_over_lambda, s.v[0]);
    r.support_count = nonzero_entries(s.v, candidates, s.support, r.v_finite);
    if (r.v_finite) {
        // v(p) of the candidates lands at v(candidates[p]): candidates[p] >=
        // p, so from the last down nothing is overwritten before it moves.
        if (candidates.index)
            for (std::size_t p = candidates.count; p-- > 0;)
                s.v[candidates[p]] = s.v[p];
        r.v_whole = !candidates.index;
        return r;
    }
    if (candidates.index) {
        for (std::size_t i = 0; i < m; ++i)
            col[i] = row_of(s.a, k + i, s.width)[at];
        r.nu = reflection_vector(col, m, s.v, &nu_over_lambda);
        r.cancellation = column_error(nu_over_lambda, s.v[0]);
    }
    r.v_whole = true;
    return r;
}

// v(l) = +0.0 for every l outside the support, so that v is whole.  Where
// the whole column would have given -0.0 (a -0.0 in the column), H differs
// in the sign of zeros only, which, as above, changes no sum.
void complete_vector(const system_storage& s, std::size_t m, const column_reflection& r)
{
    std::size_t p = 0;
    for (std::size_t l = 0; l < m; ++l) {
        if (p < r.support_count && s.support[p] == l)
            ++p;
        else
            s.v[l] = 0.0;
    }
}

// Column k's step in the log, where one is kept; v is whole in s.v for a
// dense step, at the places of `rows` for a structured one.
void log_step(const system_storage& s, std::size_t k, logged_step step, index_set rows = 0)
{
    reflection_log* log = s.log;
    if (!log)
        return;
    log->steps[k] = step;
    const std::size_t m = s.n - k;
    double* v = log->v + log_offset(s.n, k);
    if (step == logged_step::dense) {
        std::copy_n(s.v, m, v);
    } else if (step != logged_step::skipped) {
        std::fill_n(v, m, 0.0);
        for (std::size_t p = 0; p < rows.count; ++p)
            v[rows[p]] = s.v[rows[p]];
    }
    log->columns = k + 1;
}

// Column k's reflection applied to the columns after k that are held:
// over the non-zeros of v where the zeros of A are tracked and that is
// exact and pays here, else with every term computed.
void apply_reflection(const system_storage& s, std::size_t k, const column_reflection& r,
                      index_set candidates, sweep_state& state)
{
    const std::size_t n = s.n, m = n - k;
    const std::size_t after = first_after(s, k);
    const bool holder = holds(s, k, after);
    const bool tracking = state.finite != finiteness::not_finite;
    if (r.skip) {
        if (tracking)
            advance_begins(s, k, candidates);
        count_column(s, &sweep_counts::skipped, 0);
        log_step(s, k, logged_step::skipped);
        return;
    }

    if (tracking && r.v_finite) {
        const index_set rows(s.support, r.support_count);
        const std::size_t end = widest_extent(s, k, rows);
        const double width = end > after ? static_cast<double>(end - after) : 0.0;
        const double count = static_cast<double>(rows.count);
        const double work = count * count * width;
        const double dense = static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(s.width - after);
        const bool pays = work <= s.structured_share * dense;
        const bool checked = pays && state.finite == finiteness::unknown;
        if (checked)
            state.finite = trailing_block_finite(s, k) ? finiteness::finite : finiteness::not_finite;
        if (pays && state.finite == finiteness::finite) {
            log_step(s, k, checked ? logged_step::structured_checked : logged_step::structured, rows);
            if (holder) {
                row_of(s.a, k, s.width)[after - 1] = -r.nu;
                for (std::size_t p = 1; p < candidates.count; ++p)
                    row_of(s.a, k + candidates[p], s.width)[after - 1] = 0.0;
            }
            apply_structured(s, k, rows, end, state.count);
            count_column(s, &sweep_counts::structured, work);
            if (!rows_finite(s, k, rows, end))
                state.finite = finiteness::not_finite;
            advance_begins(s, k, candidates);
            return;
        }
    }

    if (!r.v_whole)
        complete_vector(s, m, r);
    log_step(s, k, logged_step::dense);
    apply_dense(s, k, r.nu, holder, state.count);
    count_column(s, &sweep_counts::full,
                 static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(s.width - after));
    if (state.finite != finiteness::not_finite) {
        note_dense_reflection(s, k);
        if (state.finite == finiteness::finite)
            state.finite = finiteness::unknown;
    }
}

}  // namespace

void triangularise(const system_storage& s, std::size_t first, std::size_t last)
{
    if (s.method == solve_method::blocked) {
        blocked::triangularise(s);
        return;
    }
    sweep_state state{s.structured_share > 0 ? survey(s) : finiteness::not_finite, {}};
    for (std::size_t k = first; k < last; ++k)
        state.count.total += progress_count::column(s.n - k);
    state.count.report(s, 0);
    for (std::size_t k = first; k < last; ++k) {
        if (s.stop && *s.stop)
            return;
        const std::size_t after = first_after(s, k);
        const index_set candidates = candidate_rows(s, k, state);
        const bool holder = holds(s, k, after);
        column_reflection r;
        if (holder)
            r = find_reflection(s, k, after - 1, candidates);
        if (s.exchange.share)
            s.exchange.share(s.exchange.context, k, holder, r, s.v, s.support);
        if (s.cancellations)
            s.cancellations[k] = r.skip ? 0.0 : r.cancellation;
        apply_reflection(s, k, r, candidates, state);
        state.count.done += progress_count::column(s.n - k);
        state.count.report(s, 0);
    }
    // Each row's extent is left a bound of its non-zeros in R; where the
    // sweep stopped tracking them, the whole row.
    if (state.finite == finiteness::not_finite)
        for (std::size_t i = 0; i < s.n; ++i)
            s.extent[i].end = s.width;
}

}  // namespace householder
