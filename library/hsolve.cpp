// libhsolve's calls: the solve of the programs (householder/) over the
// caller's arrays.  The steps are theirs: A (row-major) and B into the
// solver's storage, or in place the caller's arrays as that storage; the
// sweep; the test of the diagonal for exact zeros; back substitution, a
// column of B at a time.  So x has the bits the programs compute.
//
// Every piece of storage, and the threads, are obtained before anything is
// written, so that a call that cannot have them leaves the caller's arrays
// as they were.  No exception leaves a call.

#include "library/hsolve.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "householder/accuracy.h"
#include "householder/condition.h"
#include "householder/record.h"
#include "householder/residual.h"
#include "householder/solve.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/triangle.h"
#include "householder/triangular.h"

#ifndef HSOLVE_LIBRARY_VERSION
#define HSOLVE_LIBRARY_VERSION "unknown"
#endif

namespace {

using householder::allocate_doubles;
using householder::size_fits;

// Where the system comes from and where X goes.  In place, a_work is the
// caller's A, worked on through row pointers (any lda), and X goes to B.
struct call {
    std::size_t n, rhs;
    const double* a;
    std::size_t lda;
    const double* b;
    std::size_t ldb;
    double* x;
    std::size_t ldx;
    double* a_work;  // in place: the caller's A; else null
    hsolve_options options;
    hsolve_report* report;
};

// A matrix of `rows` rows with row length ld >= cols can exist: its last
// entry, (rows - 1) * ld + cols - 1, is an index of an array of doubles.
bool addressable(std::size_t rows, std::size_t cols, std::size_t ld)
{
    return ld >= cols && size_fits(rows - 1, ld) && size_fits((rows - 1) * ld + cols, sizeof(double));
}

bool valid(const call& c)
{
    return c.n > 0 && c.rhs > 0 && c.a && c.b && c.x && addressable(c.n, c.n, c.lda) &&
           addressable(c.n, c.rhs, c.ldb) && addressable(c.n, c.rhs, c.ldx);
}

// Everything a solve works in besides the caller's arrays.
struct storage {
    std::unique_ptr<double[]> a;       // A's copy, n x n, row length n; in place: none
    std::unique_ptr<double*[]> rows;   // in place: the rows of the caller's A
    std::unique_ptr<double[]> b;       // B's copy, n x rhs, row length rhs; in place: none
    householder::vectors vec;
    std::unique_ptr<double[]> x;       // one column of X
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
    if (c.report && !householder::allocate_condition_work(n, st.work, st.ends))
        return false;
    return (c.a_work ? st.rows != nullptr : st.a && st.b) && st.x &&
           householder::allocate_vectors(st.vec, n, path, members) &&
           (c.rhs <= n || widen_pack(st.vec, path, c.rhs, members));
}

// A and B into the storage of the sweep, when it is not the caller's.
void load(const call& c, const storage& st)
{
    if (c.a_work)
        return;
    const std::size_t n = c.n, k = c.rhs;
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(st.a.get() + i * n, c.a + i * c.lda, n * sizeof(double));
        std::memcpy(st.b.get() + i * k, c.b + i * c.ldb, k * sizeof(double));
    }
}

void fill_report(hsolve_report& r, const call& c, const solve_record& record, double residual,
                 double seconds)
{
    r.order = c.n;
    r.rhs = c.rhs;
    r.reflected = record.full;
    r.structured = record.structured;
    r.skipped = record.skipped;
    r.multiply_adds = record.multiply_adds;
    r.threads = record.threads;
    r.sweep_seconds = record.sweep_seconds;
    r.seconds = seconds;
    r.first_zero = record.first_zero;
    r.largest_diagonal = record.largest;
    r.smallest_diagonal = record.smallest;
    r.condition_bound = record.largest / record.smallest;
    r.condition_estimate = record.condition.what == householder::condition_estimate::kind::estimated
                               ? record.condition.value
                               : std::numeric_limits<double>::quiet_NaN();
    r.relative_residual = residual;
}

// The residual of column j of X, xj, against the caller's A and column j
// of B.
long double column_residual(const call& c, const double* xj, std::size_t j)
{
    householder::residual_sums sums = householder::start_residual(xj, c.n);
    for (std::size_t i = 0; i < c.n; ++i)
        householder::add_residual_row(sums, c.a + i * c.lda, c.b[i * c.ldb + j], xj, c.n);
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
    const unsigned members = householder::team_size(n, c.options.threads, path);

    storage st;
    if (!obtain(st, c, path, members) || !householder::start_team(st.crew, members))
        return HSOLVE_NO_MEMORY;
    if (c.a_work)
        for (std::size_t i = 0; i < n; ++i)
            st.rows[i] = c.a_work + i * c.lda;
    load(c, st);

    // H and T are formed by the reference loops alone, which a solve never takes.
    householder::system_storage s = householder::make_storage(
        n, c.a_work ? householder::matrix_ref{st.rows.get(), nullptr}
                    : householder::matrix_ref{nullptr, st.a.get()},
        {nullptr, nullptr}, {nullptr, nullptr}, st.vec, path,
        householder::progress_hook{c.options.progress, c.options.context}, &st.crew);
    s.b = c.a_work ? c.x : st.b.get();
    s.rhs = c.rhs;
    s.b_stride = c.a_work ? c.ldx : c.rhs;
    solve_record record;
    householder::triangularise_recorded(s, &record);
    const householder::triangle_rows triangle = householder::held_triangle(s);
    householder::record_diagonal(record, triangle);
    if (record.first_zero < n) {
        if (c.report)
            fill_report(*c.report, c, record, std::numeric_limits<double>::quiet_NaN(),
                        seconds_since(started));
        return HSOLVE_DEGENERATE;
    }

    if (c.report)
        record.condition = householder::estimate_condition(triangle, n, record.largest, record.smallest,
                                                           st.work.get(), st.ends.get());

    // Column j of X once column j of the reflected B has been used.
    long double residual = 0;
    for (std::size_t j = 0; j < c.rhs; ++j) {
        householder::back_substitute(s, st.x.get(), j);
        if (c.report && !c.a_work) {
            const long double r = column_residual(c, st.x.get(), j);
            residual = householder::larger(residual, r);
        }
        if (c.report) {
            // What the cancellations may have cost, for the worst column of X.
            const householder::cancellation_cost cost =
                householder::cost_of_cancellation(s.cancellations, triangle, st.x.get(), record.largest);
            if (cost.backward_error > record.cancellation.backward_error)
                record.cancellation = cost;
        }
        for (std::size_t i = 0; i < n; ++i)
            c.x[i * c.ldx + j] = st.x[i];
    }
    if (c.report)
        fill_report(*c.report, c, record,
                    c.a_work ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(residual),
                    seconds_since(started));
    return HSOLVE_SOLVED;
}

hsolve_options options_or_none(const hsolve_options* options)
{
    return options ? *options : hsolve_options{0, nullptr, nullptr};
}

// The standard library may still throw where the solver cannot ask it not
// to; that is storage not obtained.
hsolve_status guarded(const call& c)
{
    try {
        return solve(c);
    } catch (const std::bad_alloc&) {
        return HSOLVE_NO_MEMORY;
    }
}

}  // namespace

extern "C" {

hsolve_status hsolve_solve(size_t n, size_t nrhs, const double* a, size_t lda, const double* b,
                           size_t ldb, double* x, size_t ldx, const hsolve_options* options,
                           hsolve_report* report)
{
    return guarded({n, nrhs, a, lda, b, ldb, x, ldx, nullptr, options_or_none(options), report});
}

hsolve_status hsolve_solve_in_place(size_t n, size_t nrhs, double* a, size_t lda, double* b,
                                    size_t ldb, const hsolve_options* options,
                                    hsolve_report* report)
{
    return guarded({n, nrhs, a, lda, b, ldb, b, ldb, a, options_or_none(options), report});
}

const char* hsolve_status_text(hsolve_status status)
{
    switch (status) {
    case HSOLVE_SOLVED: return "solved";
    case HSOLVE_DEGENERATE: return "the system is degenerate";
    case HSOLVE_NO_MEMORY: return "the storage of the solve could not be obtained";
    case HSOLVE_INVALID_ARGUMENT: return "invalid argument";
    }
    return "unknown status";
}

const char* hsolve_version(void)
{
    return HSOLVE_LIBRARY_VERSION;
}

}  // extern "C"
