/*
 * Solves least-squares and minimum-norm problems with the blocked Householder sweep. settle()
 * fixes the shape (rows the larger dimension, columns the smaller, wide when m < n) and a square
 * plan of order columns. obtain() then takes all storage and the team. solve() sweeps the tall
 * matrix and finishes on its triangle R. A tall column of X then comes by back substitution plus a
 * residual norm; a wide one comes by forward substitution with R' and then Q. solve_later()
 * replays the logged panels on new columns of B, which needs the panel log that obtain() takes
 * only for wide or kept problems.
 */
#include "plan/least_squares.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "householder/allocation.h"
#include "householder/blocked/definition.h"
#include "householder/blocked/least_squares.h"
#include "householder/condition.h"
#include "householder/cores.h"
#include "householder/sweep.h"
#include "householder/triangle.h"
#include "plan/finish.h"

namespace plan {

namespace {

using householder::allocate_array;
using householder::allocate_doubles;
using householder::size_fits;

// Whether every entry of A and B is finite.
bool finite_problem(const least_squares& l)
{
    // The loops stop at the first non-finite entry. The result lets solve_column() and
    // solve_wide_column() mark out_of_range only when the input itself was finite.
    bool finite = true;
    const householder::matrix_ref a = reduced(l);
    for (std::size_t i = 0; i < l.rows && finite; ++i) {
        const double* row = householder::row_of(a, i, l.columns);
        for (std::size_t j = 0; j < l.columns && finite; ++j)
            finite = std::isfinite(row[j]);
    }
    // B holds m rows of rhs values each, whichever shape the problem has.
    for (std::size_t i = 0; i < l.m * l.rhs && finite; ++i)
        finite = std::isfinite(l.b[i]);
    return finite;
}

// The system the triangle is read from: R on and above the diagonal of the
// first `columns` rows of the reduced matrix.
householder::system_storage triangle_view(const least_squares& l)
{
    householder::system_storage s{};
    s.n = l.columns;
    s.width = l.columns;
    s.a = reduced(l);
    // The sweep leaves each row's extent as a bound on its non-zeros, which the triangle read
    // relies on.
    s.extent = l.p.extent.get();
    return s;
}

// Column j of X, tall: back substitution on the first n rows of Q' b_j,
// and the residual norm from the others.
void solve_tall_column(least_squares& l, const householder::triangle_rows& r, std::size_t j)
{
    double* x = l.p.x.get();
    // x has rows doubles; only its first n are X's, copied into column j with stride rhs.
    solve_column(l.p, r, l.b.get() + j, l.rhs, j, x);
    for (std::size_t i = 0; i < l.n; ++i)
        l.x[i * l.rhs + j] = x[i];
    // Rows n to m of Q' b_j remain after the first n are solved; their norm is taken with b_j's
    // own scaling undone.
    l.norms[j] = householder::blocked::residual_norm(l.b.get() + j, l.rhs, l.m, l.n, b_exponent(l.p, j));
}

// Column j of X, wide: R' y = b_j (b_j scaled as the sweep scales B's
// columns), x = Q [y; 0] times 2^(b_j - a).
void solve_wide_column(least_squares& l, std::size_t j)
{
    double* x = l.p.x.get();
    double* b = l.b.get() + j;
    // The column is only ever scaled down (e > 0), as the sweep scales B's columns, so forward
    // substitution works on the same scale as R.
    const int e = householder::blocked::scale_exponent(householder::blocked::largest_finite(b, l.rhs, l.m), l.rows);
    for (std::size_t i = 0; e > 0 && i < l.m; ++i)
        b[i * l.rhs] = std::scalbn(b[i * l.rhs], -e);
    // Solves R' y = b_j with R of order m, leaving y in the first m entries of x.
    householder::blocked::forward_substitute(reduced(l), l.columns, l.columns, b, l.rhs, x);
    // Zeroes entries m to n-1, so that apply_q forms Q [y; 0] in all n entries.
    std::fill(x + l.columns, x + l.rows, 0.0);
    householder::blocked::apply_q(l.panels, reduced(l), l.columns, x);
    // Undoes both scalings at once: b_j's e and A's exponent.
    const int exponent = e - a_exponent(l.p);
    bool beyond = false;
    for (std::size_t i = 0; i < l.n; ++i) {
        double v = std::scalbn(x[i], exponent);
        // Every NaN becomes the positive quiet NaN, as solve_scaled() does under the blocked
        // method.
        if (std::isnan(v))
            v = std::numeric_limits<double>::quiet_NaN();
        beyond = beyond || !std::isfinite(v);
        l.x[i * l.rhs + j] = v;
    }
    if (l.p.record.system_finite && beyond)
        l.p.record.out_of_range = true;
}

}  // namespace

void settle(least_squares& l, std::size_t m, std::size_t n, std::size_t rhs, unsigned threads, bool estimate)
{
    l.m = m;
    l.n = n;
    l.rhs = rhs;
    l.wide = m < n;
    // For example, m = 100 and n = 40 give rows 100, columns 40, tall; m = 40 and n = 100 give the
    // same sizes, wide.
    l.rows = std::max(m, n);
    l.columns = std::min(m, n);
    request r;
    r.n = l.columns;
    r.rhs = rhs;
    r.method = householder::solve_method::blocked;
    r.threads = threads;
    r.estimate = estimate;
    // B lives in l.b, not in the plan.
    r.holds_b = false;
    r.cap_threads = true;
    settle(l.p, r);
    // A team where the sweep's products are worth sharing: 2 m n^2.
    const double work = static_cast<double>(l.rows) * static_cast<double>(l.columns) * static_cast<double>(l.columns);
    const unsigned usable = std::min(threads, householder::usable_cores());
    // Below the threshold one member works alone; otherwise min(threads, cores), and at least 1
    // even when threads is 0.
    l.p.members = work < householder::default_shared_work ? 1u : std::max(1u, usable);
}

obtained obtain(least_squares& l)
{
    solve_plan& p = l.p;
    householder::storage_tally tally;
    const std::size_t rows = l.rows, columns = l.columns;
    bool held = householder::blocked::allocate_workspace(p.blocked, rows, p.path, p.members, l.rhs, &tally);
    held = size_fits(rows, columns) && size_fits(l.m, l.rhs) && size_fits(l.n, l.rhs) && held;
    // A caller's A with row stride other than columns gets a table of row pointers; a stride equal
    // to columns is used as it stands.
    if (held && l.given_a && l.given_ld != columns) {
        l.a_rows = allocate_array<double*>(rows, &tally);
        for (std::size_t i = 0; l.a_rows && i < rows; ++i)
            l.a_rows[i] = l.given_a + i * l.given_ld;
    }
    if (held) {
        if (!l.given_a)
            l.a = allocate_doubles(rows * columns, &tally);
        l.b = allocate_doubles(l.m * l.rhs, &tally);
        l.x = allocate_doubles(l.n * l.rhs, &tally);
    }
    // These are attempted whether or not held is still true, so p.bytes totals every request.
    l.norms = allocate_doubles(l.rhs, &tally);
    p.extent = allocate_array<householder::row_extent>(rows, &tally);
    p.x = allocate_doubles(rows, &tally);
    p.cancellations = allocate_doubles(columns, &tally);
    // A must come from one of three places: an own copy, a row table, or the caller's contiguous
    // A.
    held = held && (l.a || (l.given_a && (l.a_rows || l.given_ld == columns))) && l.b && l.x && l.norms &&
           p.extent && p.x && p.cancellations;
    if (p.asked.estimate) {
        // Guards the products condition_work_* times columns before they size the allocations.
        const bool fits = size_fits(columns, householder::condition_work_doubles * sizeof(double)) &&
                          size_fits(columns, householder::condition_work_indices * sizeof(std::size_t));
        if (fits) {
            p.work = allocate_doubles(householder::condition_work_doubles * columns, &tally);
            p.ends = allocate_array<std::size_t>(householder::condition_work_indices * columns, &tally);
        }
        held = held && p.work && p.ends;
    }
    // apply_q() in the wide case and solve_later() both read the panel log.
    if (l.wide || l.keep) {
        held = householder::blocked::allocate_panel_log(l.panels, rows, columns, &tally) && held;
        p.blocked.log = &l.panels;
    }
    p.bytes = tally.bytes;
    if (!held)
        return obtained::no_storage;
    // The team starts only once all storage is held.
    return householder::start_team(p.crew, p.members) ? obtained::all : obtained::no_threads;
}

householder::matrix_ref reduced(const least_squares& l)
{
    // Prefers an own copy, then the row table, then the caller's A read in place.
    if (l.a)
        return {nullptr, l.a.get()};
    if (l.a_rows)
        return {l.a_rows.get(), nullptr};
    return {nullptr, l.given_a};
}

outcome solve(least_squares& l, householder::progress_hook progress, const bool* stop)
{
    solve_plan& p = l.p;
    p.record.system_finite = finite_problem(l);
    // solve_column() keeps the worst cancellation cost seen, so the costs and norms start from
    // zero.
    std::fill_n(p.cancellations.get(), l.columns, 0.0);
    std::fill_n(l.norms.get(), l.rhs, 0.0);
    householder::sweep_counts counts;
    householder::blocked::tall_system t;
    t.a = reduced(l);
    t.m = l.rows;
    t.n = l.columns;
    // A wide problem carries no B through the sweep; its columns are solved afterwards from R'.
    t.b = l.wide || l.rhs == 0 ? nullptr : l.b.get();
    t.b_stride = l.rhs;
    t.rhs = l.wide ? 0 : l.rhs;
    t.path = p.path;
    t.crew = &p.crew;
    t.shared_work = l.shared_work;
    t.w = &p.blocked;
    t.extent = p.extent.get();
    t.progress = progress;
    t.counts = &counts;
    t.stop = stop;
    const auto start = std::chrono::steady_clock::now();
    householder::blocked::triangularise_tall(t);
    record_sweep(p.record, counts, seconds_since(start), p.crew.size);
    const solve_record& r0 = p.record;
    // Stops only when asked and when the counted columns fall short of the whole sweep.
    if (stop && *stop && r0.full + r0.structured + r0.skipped < l.columns)
        return outcome::stopped;

    const householder::system_storage s = triangle_view(l);
    const householder::triangle_rows r = householder::held_triangle(s);
    // An exact zero on R's diagonal leaves every column of X unsolved.
    if (finish(p, r))
        return outcome::degenerate;
    for (std::size_t j = 0; j < l.rhs; ++j)
        if (l.wide)
            solve_wide_column(l, j);
        else
            solve_tall_column(l, r, j);
    return outcome::solved;
}

bool solve_later(const least_squares& l, double* b, std::size_t rhs, double* x, double* norms)
{
    householder::blocked::later_work w;
    std::unique_ptr<int[]> exponents = allocate_array<int>(rhs);
    std::unique_ptr<double[]> column = allocate_doubles(l.columns);
    if (!exponents || !column || !householder::blocked::allocate_later_work(w, l.p.path, l.rows))
        return false;
    for (std::size_t j = 0; j < rhs; ++j)
        exponents[j] = householder::blocked::scale_column(b + j, rhs, l.rows);
    householder::blocked::apply_kept(l.p.path, l.panels, reduced(l), b, rhs, rhs, w);
    const householder::system_storage s = triangle_view(l);
    const householder::triangle_rows r = householder::held_triangle(s);
    const int a = a_exponent(l.p);
    for (std::size_t j = 0; j < rhs; ++j) {
        // exponents[j] - a undoes both scalings, as solve_column() does for B.
        solve_scaled(r, b + j, rhs, exponents[j] - a, householder::solve_method::blocked, column.get());
        for (std::size_t i = 0; i < l.n; ++i)
            x[i * rhs + j] = column[i];
        norms[j] = householder::blocked::residual_norm(b + j, rhs, l.m, l.n, exponents[j]);
    }
    return true;
}

}  // namespace plan
