// One solve of libhsolve's calls over the caller's arrays: A and B copied
// into the plan's storage, or in place the caller's arrays as that storage
// (plan/plan.h); the plan's solve; R and X written back.  So X has the
// bits the programs compute.
//
// Every piece of storage, and the threads, are obtained before anything is
// written, so that a call that cannot have them leaves the caller's arrays
// as they were.

#include "library/solve_call.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "householder/residual.h"
#include "library/layout.h"
#include "library/report.h"
#include "library/storage_guard.h"
#include "plan/finish.h"
#include "plan/plan.h"
#include "plan/solve.h"

namespace hsolve_library {

namespace {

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

bool residual_wanted(const call& c)
{
    return c.report && !in_place(c);
}

// The caller's A and B, as the residual reads them.
const double* caller_row(void* context, std::size_t i, double* scratch)
{
    const call& c = *static_cast<const call*>(context);
    if (c.what.layout != HSOLVE_COLUMN_MAJOR)
        return c.a + i * c.lda;
    for (std::size_t l = 0; l < c.n; ++l)
        scratch[l] = c.a[i + l * c.lda];
    return scratch;
}

double caller_b(void* context, std::size_t i, std::size_t j)
{
    const call& c = *static_cast<const call*>(context);
    return c.b[entry(i, j, c.ldb, c.what.layout)];
}

// The plan of the call: A and B copied into the plan's own storage, or in
// place (row-major) the caller's A through a table of its rows and X over
// the caller's B; no more threads than the process has cores.
plan::request library_request(const call& c)
{
    plan::request r;
    r.n = c.n;
    r.rhs = c.rhs;
    r.method = sweep_method(c.what.method);
    r.threads = c.what.threads;
    r.estimate = c.report != nullptr;
    r.holds_a = !c.a_work;
    r.holds_b = !c.a_work;
    r.a_base = c.a_work;
    r.a_ld = c.lda;
    r.leave_r = in_place(c);
    r.residual = residual_wanted(c);
    r.cap_threads = true;
    return r;
}

// The caller's A into the plan's, each row looked at (plan::look_at_row)
// as it is copied, while it is in the cache.
void copy_looking(const call& c, plan::solve_plan& p)
{
    const std::size_t n = c.n;
    double* a = p.a.get();
    if (c.what.layout != HSOLVE_ROW_MAJOR) {
        copy_in(c.a, c.lda, c.what.layout, n, n, a);
        for (std::size_t i = 0; i < n; ++i)
            plan::look_at_row(p, i, a + i * n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(a + i * n, c.a + i * c.lda, n * sizeof(double));
        plan::look_at_row(p, i, a + i * n);
    }
}

// After the plan's solve: R and X back to the caller where they were
// copied, and the report and accuracy asked for.
hsolve_status finish_call(const call& c, plan::solve_plan& p, plan::outcome ended,
                          std::chrono::steady_clock::time_point started)
{
    if (ended == plan::outcome::stopped)
        return HSOLVE_CANCELLED;
    if (c.r_out)
        copy_out(p.a.get(), c.n, c.n, c.r_out, c.lda, c.what.layout);
    if (ended == plan::outcome::solved && !c.a_work)
        copy_out(p.b.get(), c.n, c.rhs, c.x, c.ldx, c.what.layout);
    if (c.report)
        fill_report(*c.report, c.n, c.rhs, p.record, p.residual, seconds_since(started));
    if (ended == plan::outcome::degenerate)
        return HSOLVE_DEGENERATE;
    if (c.accuracy && plan::estimated(p))
        *c.accuracy = plan::accuracy(p, p.residual, plan::warned_digits);
    return HSOLVE_SOLVED;
}

// The sweep reflects A and every column of B together; each column of B
// is reflected by the same sums as a column of A's trailing block, so each
// column of X has the bits of solving with that column alone.
hsolve_status solve(const call& c)
{
    const auto started = std::chrono::steady_clock::now();
    if (!valid(c))
        return HSOLVE_INVALID_ARGUMENT;
    const plan::request asked = library_request(c);
    plan::solve_plan p;
    plan::settle(p, asked);
    if (plan::obtain(p) != plan::obtained::all)
        return HSOLVE_NO_MEMORY;
    if (!c.a_work) {
        copy_looking(c, p);
        copy_in(c.b, c.ldb, c.what.layout, c.n, c.rhs, p.b.get());
    }

    progress_relay relay{c.what};
    householder::system_storage s = plan::storage(p, {}, relay.hook(), c.x, c.ldx);
    s.stop = &relay.stopped;
    if (c.a_work)
        plan::look_at_rows(p, s);
    plan::rows_looked_at(p, s);
    const householder::row_source original{caller_row, caller_b, const_cast<call*>(&c)};
    const plan::outcome ended = plan::solve(p, s, residual_wanted(c) ? &original : nullptr);
    return finish_call(c, p, ended, started);
}

}  // namespace

hsolve_status solve_call(const call& c)
{
    return without_throwing([&] { return solve(c); });
}

}  // namespace hsolve_library
