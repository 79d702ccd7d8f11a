// The factorisation that can be kept: hsolve_factor reduces A as a solve
// does, with no right-hand side, and keeps what the plan leaves for later
// right-hand sides (plan/later.h) with the report; each hsolve_factor_solve
// copies B, solves through it and copies X out, so that each column of X
// has the bits hsolve_solve gives it.  A handle is only read after
// hsolve_factor, so any number of threads may solve through it.  A
// least-squares handle (least_squares.cpp) is refused here.

#include <chrono>
#include <limits>
#include <memory>
#include <new>

#include "householder/allocation.h"
#include "library/factorization.h"
#include "library/hsolve.h"
#include "library/layout.h"
#include "library/report.h"
#include "library/settings.h"
#include "library/storage_guard.h"
#include "plan/finish.h"
#include "plan/later.h"
#include "plan/plan.h"
#include "plan/solve.h"

namespace hsolve_library {

namespace {

hsolve_status factor(std::size_t n, const double* a, std::size_t lda, const asked& what,
                     hsolve_factorization** out, hsolve_summary* summary)
{
    // Taken before the checks, so the report's seconds covers the whole call and not only the
    // sweep.
    const auto started = std::chrono::steady_clock::now();
    if (n == 0 || !a || !out || !addressable(n, n, lda, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    // The nothrow form turns a failed allocation into HSOLVE_NO_MEMORY; the unique_ptr frees the
    // half-built handle on every early return below, and *out is touched only at the end.
    std::unique_ptr<hsolve_factorization> f(new (std::nothrow) hsolve_factorization);
    if (!f)
        return HSOLVE_NO_MEMORY;
    f->method = what.method;
    plan::solve_plan p;
    plan::request asked;
    asked.n = n;
    // No B exists yet, so the plan is asked for zero right-hand sides; keep asks it to hold what
    // plan::keep later stores in the handle.
    asked.rhs = 0;
    asked.method = sweep_method(what.method);
    asked.threads = what.threads;
    asked.holds_a = true;
    asked.keep = true;
    asked.cap_threads = true;
    plan::settle(p, asked);
    // Storage obtained only in part counts as none.
    if (plan::obtain(p) != plan::obtained::all)
        return HSOLVE_NO_MEMORY;
    // The sweep works in the plan's own copy of A, so the caller's a is only read.
    copy_in(a, lda, what.layout, n, n, p.a.get());

    progress_relay relay{what};
    householder::system_storage s = plan::storage(p, {}, relay.hook());
    // The sweep reads relay.stopped through s.stop; that is how a progress callback's request to
    // stop reaches it.
    s.stop = &relay.stopped;
    const plan::outcome ended = plan::solve(p, s);
    if (ended == plan::outcome::stopped)
        return HSOLVE_CANCELLED;
    // A degenerate sweep is not a failure here: the handle is still returned, and factor_solve
    // refuses it by its first_zero.
    const bool degenerate = ended == plan::outcome::degenerate;
    // rhs 0 and a NaN relative residual, as there is no X to measure.
    fill_report(f->report, n, 0, p.record, std::numeric_limits<double>::quiet_NaN(), seconds_since(started));
    // Only when the plan made a condition estimate; otherwise has_accuracy stays false and the
    // summary carries no accuracy.
    if (plan::estimated(p)) {
        // No X yet: the condition estimate times 2^-53.
        f->accuracy = plan::accuracy(p, std::numeric_limits<double>::quiet_NaN(), plan::warned_digits);
        f->has_accuracy = true;
    }
    plan::keep(p, f->kept);
    // Written from the handle's own fields, as hsolve_factor_summary does later, so both give the
    // same summary.
    write_summary(summary, f->report, f->method, f->has_accuracy ? &f->accuracy : nullptr);
    *out = f.release();
    return degenerate ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

// Adapts the relay to plan::later_gate: reports the share, then answers whether to go on, false
// once the relay is stopped.
bool tell_relay(void* context, double share)
{
    auto& relay = *static_cast<progress_relay*>(context);
    relay.tell(share);
    return !relay.stopped;
}

hsolve_status factor_solve(const hsolve_factorization* f, std::size_t rhs, const double* b, std::size_t ldb,
                           double* x, std::size_t ldx, const asked& what)
{
    // A least-squares handle (tall) is refused; B and X are each checked as n x rhs in the asked
    // layout.
    if (!f || f->tall || rhs == 0 || !b || !x || !addressable(f->kept.n, rhs, ldb, what.layout) ||
        !addressable(f->kept.n, rhs, ldx, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    const std::size_t n = f->kept.n;
    // A degenerate factorisation is refused before any storage is taken.
    if (f->report.first_zero < n)
        return HSOLVE_DEGENERATE;
    // Guards n * rhs against overflow before it sizes the copy.
    if (!householder::size_fits(n, rhs))
        return HSOLVE_NO_MEMORY;
    // solve_later works in this private copy and x is written only after it succeeds, so x may be
    // b itself and every failure leaves x as it was.
    std::unique_ptr<double[]> copy = householder::allocate_doubles(n * rhs);
    if (!copy)
        return HSOLVE_NO_MEMORY;
    copy_in(b, ldb, what.layout, n, rhs, copy.get());
    progress_relay relay{what};
    const plan::later_gate gate{relay.hook().report ? tell_relay : nullptr, &relay};
    // Every later_outcome has a case; running short of threads is reported as HSOLVE_NO_MEMORY,
    // which the header's status covers.
    switch (plan::solve_later(f->kept, copy.get(), rhs, what.threads, gate)) {
    case plan::later_outcome::solved:
        break;
    case plan::later_outcome::stopped:
        return HSOLVE_CANCELLED;
    case plan::later_outcome::no_storage:
    case plan::later_outcome::no_threads:
        return HSOLVE_NO_MEMORY;
    }
    // The last report, share 1, comes only once the solve has succeeded.
    relay.tell(1.0);
    copy_out(copy.get(), n, rhs, x, ldx, what.layout);
    return HSOLVE_SOLVED;
}

}  // namespace

}  // namespace hsolve_library

extern "C" {

hsolve_status hsolve_factor(size_t n, const double* a, size_t lda, const hsolve_settings* settings,
                            hsolve_factorization** factorization, hsolve_summary* summary)
{
    using namespace hsolve_library;
    // Nulled first, so every failing status, even refused settings, leaves the caller's pointer
    // null.
    if (factorization)
        *factorization = nullptr;
    asked what;
    if (!from_settings(settings, what) || !summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    return hsolve_library::without_throwing([&] { return factor(n, a, lda, what, factorization, summary); });
}

hsolve_status hsolve_factor_solve(const hsolve_factorization* factorization, size_t nrhs, const double* b,
                                  size_t ldb, double* x, size_t ldx, const hsolve_settings* settings)
{
    using namespace hsolve_library;
    asked what;
    if (!from_settings(settings, what))
        return HSOLVE_INVALID_ARGUMENT;
    return hsolve_library::without_throwing([&] { return factor_solve(factorization, nrhs, b, ldb, x, ldx, what); });
}

hsolve_status hsolve_factor_summary(const hsolve_factorization* factorization, hsolve_summary* summary)
{
    // May be called any number of times: the summary is rebuilt from what factor stored, and the
    // status from first_zero against the order, matching what hsolve_factor returned.
    if (!factorization || !summary || !hsolve_library::summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    hsolve_library::write_summary(summary, factorization->report, factorization->method,
                                  factorization->has_accuracy ? &factorization->accuracy : nullptr);
    return factorization->report.first_zero < factorization->kept.n ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

void hsolve_factor_free(hsolve_factorization* factorization)
{
    // Deleting null does nothing in C++, so a null handle is allowed; the tall reduction, if any,
    // goes with the handle.
    delete factorization;
}

}  // extern "C"
