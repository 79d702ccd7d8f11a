#include "householder/sweep.h"

#include <algorithm>

#include "householder/range.h"
#include "householder/reflection.h"
#include "householder/structure.h"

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

// The reflection applied as it is written: all of H and T formed, every
// term of every sum computed.
void apply_dense(const system_storage& s, std::size_t k, double nu, const progress_count& count)
{
    const std::size_t n = s.n;
    const std::size_t m = n - k;
    const view a{s.a, n, k, k};  // the trailing block of A
    const view h{s.h, m, 0, 0};
    const view t{s.t, m, 0, 0};

    reflection_matrix(s.v, m, h);
    const bool h_finite = reflection_finite(s.v, m);
    const double limit = overflow_limit(m);
    bool big = false;
    for (std::size_t i = 0; i < m; ++i)
        big |= copy_watching(a.row(i), m, t.row(i), limit);

    // Column k is set, not computed: -nu on the diagonal, zeros below.
    a.row(0)[0] = -nu;
    for (std::size_t i = 1; i < m; ++i)
        a.row(i)[0] = 0.0;

    // A(k.., k+1..) = H T(.., 1..), in parts when someone is told the progress
    const std::size_t part = s.progress.report ? progress_columns : m;
    for (std::size_t j = 0; j < m - 1; j += part) {
        const std::size_t cols = std::min(part, m - 1 - j);
        product(s.path, m, cols, m, view{s.a, n, k, k + 1 + j}, h, view{s.t, m, 0, 1 + j}, s.pack);
        count.report(s, progress_count::column(m) * static_cast<double>(j + cols) / static_cast<double>(m));
    }
    if (big)
        redo_overflowed_columns(s, k, m, m - 1, limit, h_finite);

    // b(k..) = H w
    std::copy_n(s.b + k, m, s.w);
    product_vector(m, m, h, s.w, s.b + k);
    redo_overflowed_vector(s, k, m, limit, h_finite);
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
void apply_structured(const system_storage& s, std::size_t k, index_set rows, std::size_t end)
{
    const std::size_t n = s.n;
    const std::size_t m = n - k;
    const std::size_t cols = end > k + 1 ? end - (k + 1) : 0;
    const view h{s.h, m, 0, 0};
    const view t{s.t, m, 0, 1};  // T(.., 1..)
    const view a{s.a, n, k, k + 1};

    reflection_matrix(s.v, rows, h);
    const double limit = overflow_limit(m);
    bool big = false;
    for (std::size_t p = 0; p < rows.count; ++p)
        big |= copy_watching(a.row(rows[p]), cols, t.row(rows[p]), limit);

    clear_negative_zeros(s, k, rows);
    if (cols > 0)
        product(s.path, rows, cols, rows, a, h, t, s.pack);
    if (big)
        redo_overflowed_columns(s, k, rows, cols, limit, true);

    for (std::size_t p = 0; p < rows.count; ++p)
        s.w[rows[p]] = s.b[k + rows[p]];
    product_vector(rows, rows, h, s.w, s.b + k);
    redo_overflowed_vector(s, k, rows, limit, true);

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
        count_column(s, &sweep_counts::skipped, 0);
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
    apply_structured(s, k, rows, end);
    count_column(s, &sweep_counts::structured, work);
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
    if (!below) {
        count_column(s, &sweep_counts::skipped, 0);
        return;
    }

    double* col = s.w;  // scratch until the right-hand side needs it
    for (std::size_t i = 0; i < m; ++i)
        col[i] = row_of(s.a, k + i, n)[k];
    apply_dense(s, k, reflection_vector(col, m, s.v), count);
    count_column(s, &sweep_counts::full,
                 static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(m - 1));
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
