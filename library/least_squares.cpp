// libhsolve's least-squares calls: hsolve_lstsq, the caller's A copied as
// the reduction reads it (A, or A' for a wide A, in contiguous rows) and B
// beside it (hsolve_lstsq_in_place: A reduced where it lies when its
// layout holds those rows), the plan's solve (plan/least_squares.h), X and the residual
// norms written back; hsolve_lstsq_factor, a tall A reduced with no B and
// kept in a handle (library/factorization.h), and hsolve_lstsq_factor_solve,
// later right-hand sides through it with the bits hsolve_lstsq gives.  Every piece of storage, and the threads, are
// obtained before anything is written, so that a call that fails leaves
// the caller's arrays as they were.

#include <algorithm>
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
#include "plan/least_squares.h"

namespace {

using hsolve_library::addressable;

struct lstsq_call {
    std::size_t m, n, rhs;
    const double* a;
    std::size_t lda;
    const double* b;
    std::size_t ldb;
    double* x;
    std::size_t ldx;
    double* norms;
    double* a_work;  // A reduced where it lies when its layout allows; null: copied
};

bool valid(const lstsq_call& c, hsolve_layout l)
{
    return c.m > 0 && c.n > 0 && c.rhs > 0 && c.a && c.b && c.x && addressable(c.m, c.n, c.lda, l) &&
           addressable(c.m, c.rhs, c.ldb, l) && addressable(c.n, c.rhs, c.ldx, l);
}

hsolve_status solve(const lstsq_call& c, const hsolve_library::asked& what, hsolve_summary* summary)
{
    const auto started = std::chrono::steady_clock::now();
    plan::least_squares l;
    plan::settle(l, c.m, c.n, c.rhs, what.threads, summary != nullptr);
    // The rows the reduction works on: A's, or a wide A's transpose's (the
    // columns of a column-major A).
    const hsolve_layout layout = what.layout;
    if (c.a_work && (layout == HSOLVE_COLUMN_MAJOR) == l.wide) {
        l.given_a = c.a_work;
        l.given_ld = c.lda;
    }
    if (plan::obtain(l) != plan::obtained::all)
        return HSOLVE_NO_MEMORY;
    // A wide A's transpose: row-major A read as column-major, and the other
    // way about.
    const hsolve_layout transposed = layout == HSOLVE_COLUMN_MAJOR ? HSOLVE_ROW_MAJOR : HSOLVE_COLUMN_MAJOR;
    if (!l.given_a && l.wide)
        hsolve_library::copy_in(c.a, c.lda, transposed, c.n, c.m, l.a.get());
    else if (!l.given_a)
        hsolve_library::copy_in(c.a, c.lda, layout, c.m, c.n, l.a.get());
    hsolve_library::copy_in(c.b, c.ldb, layout, c.m, c.rhs, l.b.get());

    hsolve_library::progress_relay relay{what};
    const plan::outcome ended = plan::solve(l, relay.hook(), &relay.stopped);
    if (ended == plan::outcome::stopped)
        return HSOLVE_CANCELLED;
    if (ended == plan::outcome::solved) {
        hsolve_library::copy_out(l.x.get(), c.n, c.rhs, c.x, c.ldx, layout);
        if (c.norms)
            std::copy_n(l.norms.get(), c.rhs, c.norms);
    }
    if (summary) {
        hsolve_report report{};
        hsolve_library::fill_report(report, l.columns, c.rhs, l.p.record, std::numeric_limits<double>::quiet_NaN(),
                                    seconds_since(started));
        householder::expected_accuracy accuracy;
        const bool judged = ended == plan::outcome::solved && plan::estimated(l.p);
        if (judged)
            accuracy = plan::accuracy(l.p, std::numeric_limits<double>::quiet_NaN(), plan::warned_digits);
        hsolve_library::write_summary(summary, report, HSOLVE_METHOD_BLOCKED, judged ? &accuracy : nullptr);
    }
    return ended == plan::outcome::degenerate ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

hsolve_status factor(std::size_t m, std::size_t n, const double* a, std::size_t lda,
                     const hsolve_library::asked& what, hsolve_factorization** out, hsolve_summary* summary)
{
    const auto started = std::chrono::steady_clock::now();
    if (m == 0 || n == 0 || m < n || !a || !out || !addressable(m, n, lda, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    if (what.method != HSOLVE_METHOD_BLOCKED)
        return HSOLVE_NOT_SQUARE;
    std::unique_ptr<hsolve_factorization> f(new (std::nothrow) hsolve_factorization);
    std::unique_ptr<plan::least_squares> l(new (std::nothrow) plan::least_squares);
    if (!f || !l)
        return HSOLVE_NO_MEMORY;
    plan::settle(*l, m, n, 0, what.threads, true);
    l->keep = true;
    if (plan::obtain(*l) != plan::obtained::all)
        return HSOLVE_NO_MEMORY;
    hsolve_library::copy_in(a, lda, what.layout, m, n, l->a.get());
    hsolve_library::progress_relay relay{what};
    const plan::outcome ended = plan::solve(*l, relay.hook(), &relay.stopped);
    if (ended == plan::outcome::stopped)
        return HSOLVE_CANCELLED;
    f->method = HSOLVE_METHOD_BLOCKED;
    f->kept.n = n;
    hsolve_library::fill_report(f->report, n, 0, l->p.record, std::numeric_limits<double>::quiet_NaN(),
                                seconds_since(started));
    if (ended == plan::outcome::solved && plan::estimated(l->p)) {
        // No X yet: the condition estimate times the rounding.
        f->accuracy = plan::accuracy(l->p, std::numeric_limits<double>::quiet_NaN(), plan::warned_digits);
        f->has_accuracy = true;
    }
    hsolve_library::write_summary(summary, f->report, f->method, f->has_accuracy ? &f->accuracy : nullptr);
    f->tall = std::move(l);
    *out = f.release();
    return ended == plan::outcome::degenerate ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

hsolve_status factor_solve(const hsolve_factorization* f, std::size_t rhs, const double* b, std::size_t ldb,
                           double* x, std::size_t ldx, double* norms, hsolve_layout layout)
{
    if (!f || !f->tall || rhs == 0 || !b || !x)
        return HSOLVE_INVALID_ARGUMENT;
    const plan::least_squares& l = *f->tall;
    if (!addressable(l.m, rhs, ldb, layout) || !addressable(l.n, rhs, ldx, layout))
        return HSOLVE_INVALID_ARGUMENT;
    if (f->report.first_zero < l.n)
        return HSOLVE_DEGENERATE;
    if (!householder::size_fits(l.m, rhs) || !householder::size_fits(l.n, rhs))
        return HSOLVE_NO_MEMORY;
    std::unique_ptr<double[]> copy = householder::allocate_doubles(l.m * rhs);
    std::unique_ptr<double[]> solved = householder::allocate_doubles(l.n * rhs);
    std::unique_ptr<double[]> solved_norms = householder::allocate_doubles(rhs);
    if (!copy || !solved || !solved_norms)
        return HSOLVE_NO_MEMORY;
    hsolve_library::copy_in(b, ldb, layout, l.m, rhs, copy.get());
    if (!plan::solve_later(l, copy.get(), rhs, solved.get(), solved_norms.get()))
        return HSOLVE_NO_MEMORY;
    hsolve_library::copy_out(solved.get(), l.n, rhs, x, ldx, layout);
    if (norms)
        std::copy_n(solved_norms.get(), rhs, norms);
    return HSOLVE_SOLVED;
}

// hsolve_lstsq and hsolve_lstsq_in_place: the settings read and the call
// checked, then the explicit method's square solve or the blocked method's.
hsolve_status lstsq_call_of(const lstsq_call& c, const hsolve_settings* settings, hsolve_summary* summary)
{
    hsolve_library::asked what;
    if (!hsolve_library::from_settings(settings, what) || !hsolve_library::summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    if (!valid(c, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    if (what.method != HSOLVE_METHOD_BLOCKED) {
        if (c.m != c.n)
            return HSOLVE_NOT_SQUARE;
        // A square system by the explicit method is its solve, whose
        // residual is zero but for rounding: the norms are not computed.
        const hsolve_status s = hsolve_solve_with(c.n, c.rhs, c.a, c.lda, c.b, c.ldb, c.x, c.ldx, settings, summary);
        if (s == HSOLVE_SOLVED && c.norms)
            std::fill_n(c.norms, c.rhs, 0.0);
        return s;
    }
    return hsolve_library::without_throwing([&] { return solve(c, what, summary); });
}

}  // namespace

extern "C" {

hsolve_status hsolve_lstsq(size_t m, size_t n, size_t nrhs, const double* a, size_t lda, const double* b,
                           size_t ldb, double* x, size_t ldx, double* residual_norms,
                           const hsolve_settings* settings, hsolve_summary* summary)
{
    return lstsq_call_of({m, n, nrhs, a, lda, b, ldb, x, ldx, residual_norms, nullptr}, settings, summary);
}

hsolve_status hsolve_lstsq_in_place(size_t m, size_t n, size_t nrhs, double* a, size_t lda, const double* b,
                                    size_t ldb, double* x, size_t ldx, double* residual_norms,
                                    const hsolve_settings* settings, hsolve_summary* summary)
{
    return lstsq_call_of({m, n, nrhs, a, lda, b, ldb, x, ldx, residual_norms, a}, settings, summary);
}

hsolve_status hsolve_lstsq_factor(size_t m, size_t n, const double* a, size_t lda, const hsolve_settings* settings,
                                  hsolve_factorization** factorization, hsolve_summary* summary)
{
    if (factorization)
        *factorization = nullptr;
    hsolve_library::asked what;
    if (!hsolve_library::from_settings(settings, what) || !hsolve_library::summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    return hsolve_library::without_throwing([&] { return factor(m, n, a, lda, what, factorization, summary); });
}

hsolve_status hsolve_lstsq_factor_solve(const hsolve_factorization* factorization, size_t nrhs, const double* b,
                                        size_t ldb, double* x, size_t ldx, double* residual_norms,
                                        const hsolve_settings* settings)
{
    hsolve_library::asked what;
    if (!hsolve_library::from_settings(settings, what))
        return HSOLVE_INVALID_ARGUMENT;
    return hsolve_library::without_throwing([&] { return factor_solve(factorization, nrhs, b, ldb, x, ldx, residual_norms, what.layout); });
}

}  // extern "C"
