// The steps are the programs' (householder/): A and B into the solver's
// storage, or in place the caller's arrays as that storage; the sweep;
// the test of the diagonal for exact zeros; back substitution, a column
// of B at a time.  So x has the bits the programs compute.
//
// Every piece of storage, and the threads, are obtained before anything is
// written, so that a call that cannot have them leaves the caller's arrays
// as they were.

#include "library/solve_call.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "householder/accuracy.h"
#include "householder/blocked/sweep.h"
#include "householder/condition.h"
#include "householder/record.h"
#include "householder/residual.h"
#include "householder/solve.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/triangle.h"
#include "householder/triangular.h"
#include "library/layout.h"
#include "sysfile/number_text.h"
#include "library/report.h"

namespace hsolve_library {

namespace {

using householder::allocate_doubles;
using householder::size_fits;

bool in_place(const call& c)
{
    return c.a_work || c.r_out;
}

bool valid(const call& c)
{
    const hsolve_layout l = c.what.layout;
    return c.n > 0 && c.rhs > 0 && c.a && c.b && c.x && addressable(c.n, c.n, c.lda, l) &&
           addressable(c.n, c.rhs, c.ldb, l) && addressable(c.n, c.rhs, c.ldx, l);
}

// Everything a solve works in besides the caller's arrays.
struct storage {
    std::unique_ptr<double[]> a;       // A's copy, n x n, row length n; row-major in place: none
    std::unique_ptr<double*[]> rows;   // row-major in place: the rows of the caller's A
    std::unique_ptr<double[]> b;       // B's copy, n x rhs, row length rhs; row-major in place: none
    householder::vectors vec;
    std::unique_ptr<double[]> x;       // one column of X
    std::unique_ptr<double[]> row;     // column-major with a residual: a row of A
    // With a report, the condition estimate's work.
    std::unique_ptr<double[]> work;
    std::unique_ptr<std::size_t[]> ends;
    householder::team crew;
};

// The packing buffers hold the products of n rows and n columns; B's
// columns are reflected in one product, so more than n of them need
// larger ones.  Each member's buffer on its own cache lines.
bool widen_pack(householder::vectors& vec, householder::kernel_path path, std::size_t columns,
                unsigned members)
{
    vec.pack_stride = (householder::pack_doubles(path, columns) + 7) / 8 * 8;
    vec.pack = size_fits(vec.pack_stride, members * sizeof(double))
                   ? allocate_doubles(vec.pack_stride * members)
                   : nullptr;
    return vec.pack != nullptr;
}

bool residual_wanted(const call& c)
{
    return c.report && !in_place(c);
}

bool obtain(storage& st, const call& c, householder::kernel_path path, unsigned members)
{
    const std::size_t n = c.n;
    if (c.a_work) {
        st.rows = householder::allocate_array<double*>(n);
    } else {
        if (!size_fits(n, n) || !size_fits(n, c.rhs))
            return false;
        st.a = allocate_doubles(n * n);
        st.b = allocate_doubles(n * c.rhs);
    }
    st.x = allocate_doubles(n);
    if (residual_wanted(c) && c.what.layout == HSOLVE_COLUMN_MAJOR && !(st.row = allocate_doubles(n)))
        return false;
    if (c.report && !householder::allocate_condition_work(n, st.work, st.ends))
        return false;
    return (c.a_work ? st.rows != nullptr : st.a && st.b) && st.x &&
           householder::allocate_vectors(st.vec, n, path, members, sweep_method(c.what.method), c.rhs) &&
           (c.rhs <= n || widen_pack(st.vec, path, c.rhs, members));
}

// Row i of the caller's A, in st.row where A is column-major.
const double* caller_row(const call& c, const storage& st, std::size_t i)
{
    if (c.what.layout != HSOLVE_COLUMN_MAJOR)
        return c.a + i * c.lda;
    for (std::size_t l = 0; l < c.n; ++l)
        st.row[l] = c.a[i + l * c.lda];
    return st.row.get();
}

// The largest row sum of |A|, the caller's A: the same for every column
// of B.
long double largest_row_sum(const call& c, const storage& st)
{
    long double largest = 0;
    for (std::size_t i = 0; i < c.n; ++i)
        largest = householder::larger(largest, householder::absolute_sum(caller_row(c, st, i), c.n));
    return largest;
}

// The residual of column j of X, xj, against the caller's A, whose
// largest row sum of |A| is `largest_sum`, and column j of B.
long double column_residual(const call& c, const storage& st, long double largest_sum, const double* xj,
                            std::size_t j)
{
    householder::residual_sums sums = householder::start_residual(xj, c.n);
    sums.largest_sum = largest_sum;
    for (std::size_t i = 0; i < c.n; ++i)
        householder::add_residual_only(sums, caller_row(c, st, i), c.b[entry(i, j, c.ldb, c.what.layout)],
                                       xj, c.n);
    return householder::relative_residual(sums);
}

// The sweep reflects A and every column of B together; each column of B
// is reflected by the same sums as a column of A's trailing block, so each
// column of X has the bits of solving with that column alone.
hsolve_status solve(const call& c)
{
    const auto started = std::chrono::steady_clock::now();
    if (!valid(c))
        return HSOLVE_INVALID_ARGUMENT;
    const std::size_t n = c.n;
    const householder::kernel_path path = householder::best_kernel_path();
    const unsigned members = householder::team_size(n, c.what.threads, path);

    storage st;
    if (!obtain(st, c, path, members) || !householder::start_team(st.crew, members))
        return HSOLVE_NO_MEMORY;
    if (c.a_work) {
        for (std::size_t i = 0; i < n; ++i)
            st.rows[i] = c.a_work + i * c.lda;
    } else {
        copy_in(c.a, c.lda, c.what.layout, n, n, st.a.get());
        copy_in(c.b, c.ldb, c.what.layout, n, c.rhs, st.b.get());
    }

    // H and T are formed by the reference loops alone, which a solve never takes.
    progress_relay relay{c.what};
    householder::system_storage s = householder::make_storage(
        n, c.a_work ? householder::matrix_ref{st.rows.get(), nullptr}
                    : householder::matrix_ref{nullptr, st.a.get()},
        {nullptr, nullptr}, {nullptr, nullptr}, st.vec, path, relay.hook(), &st.crew);
    s.b = c.a_work ? c.x : st.b.get();
    s.rhs = c.rhs;
    s.b_stride = c.a_work ? c.ldx : c.rhs;
    s.method = sweep_method(c.what.method);
    s.stop = &relay.stopped;
    solve_record record;
    householder::triangularise_recorded(s, &record);
    if (relay.stopped)
        return HSOLVE_CANCELLED;
    const householder::triangle_rows triangle = householder::held_triangle(s);
    householder::record_diagonal(record, triangle);
    const double r_largest = record.largest;  // as the reduced A holds it
    const bool blocked = s.method == householder::solve_method::blocked;
    if (blocked) {
        // R's diagonal as it is, not as the blocked sweep's scaling holds it.
        record.largest = std::scalbn(record.largest, st.vec.blocked.a_exponent);
        record.smallest = std::scalbn(record.smallest, st.vec.blocked.a_exponent);
    }
    // In place, R as the default method leaves it, once back substitution
    // has done with the blocked method's reduced A.
    const auto leave_r = [&] {
        if (blocked && in_place(c))
            householder::blocked::leave_r(s);
        if (c.r_out)
            copy_out(st.a.get(), n, n, c.r_out, c.lda, c.what.layout);
    };
    if (record.first_zero < n) {
        leave_r();
        if (c.report)
            fill_report(*c.report, n, c.rhs, record, std::numeric_limits<double>::quiet_NaN(),
                        seconds_since(started));
        return HSOLVE_DEGENERATE;
    }

    if (c.report)
        record.condition = householder::estimate_condition(triangle, n, record.largest, record.smallest,
                                                           st.work.get(), st.ends.get());

    // Column j of X once column j of the reflected B has been used.
    const long double largest_sum = residual_wanted(c) ? largest_row_sum(c, st) : 0;
    long double residual = 0;
    for (std::size_t j = 0; j < c.rhs; ++j) {
        householder::back_substitute(s, st.x.get(), j);
        if (residual_wanted(c)) {
            const long double r = column_residual(c, st, largest_sum, st.x.get(), j);
            residual = householder::larger(residual, r);
        }
        if (c.report) {
            // What the cancellations may have cost, for the worst column of X.
            const householder::cancellation_cost cost =
                householder::cost_of_cancellation(s.cancellations, triangle, st.x.get(), r_largest);
            if (cost.backward_error > record.cancellation.backward_error)
                record.cancellation = cost;
        }
        for (std::size_t i = 0; i < n; ++i)
            c.x[entry(i, j, c.ldx, c.what.layout)] = st.x[i];
    }
    leave_r();
    const double relative = residual_wanted(c) ? static_cast<double>(residual) : std::numeric_limits<double>::quiet_NaN();
    if (c.report)
        fill_report(*c.report, n, c.rhs, record, relative, seconds_since(started));
    if (c.accuracy && record.condition.what == householder::condition_estimate::kind::estimated)
        *c.accuracy = householder::expect_accuracy(record.condition.value, relative, record.cancellation, n,
                                                   sysfile::default_digits);
    return HSOLVE_SOLVED;
}

}  // namespace

hsolve_status solve_call(const call& c)
{
    // The standard library may still throw where the solver cannot ask it
    // not to; that is storage not obtained.
    try {
        return solve(c);
    } catch (const std::bad_alloc&) {
        return HSOLVE_NO_MEMORY;
    }
}

}  // namespace hsolve_library
