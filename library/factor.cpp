// The factorisation that can be kept: hsolve_factor reduces A as a solve
// does, with no right-hand side, and keeps R and the report, and what
// applies Q^T: for the default method the sweep's log of what it did to
// each column (householder/reflection_log.h), which each later
// hsolve_factor_solve replays on a copy of B (householder/replay.h); for
// the blocked method its reflectors below R's diagonal and each panel's
// rows and T (householder/blocked/later.h).  Back substitution with R then
// gives each column of X the bits hsolve_solve gives it.  A handle is only
// read after hsolve_factor, so any number of threads may solve through it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <new>

#include "householder/blocked/later.h"
#include "householder/blocked/sweep.h"
#include "householder/accuracy.h"
#include "householder/condition.h"
#include "householder/record.h"
#include "householder/reflection_log.h"
#include "householder/replay.h"
#include "householder/solve.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/triangle.h"
#include "householder/triangular.h"
#include "library/hsolve.h"
#include "library/layout.h"
#include "library/report.h"
#include "library/settings.h"
#include "sysfile/number_text.h"

using householder::allocate_array;
using householder::allocate_doubles;
using householder::size_fits;

struct hsolve_factorization {
    std::size_t n = 0;
    householder::kernel_path path = householder::kernel_path::portable;
    hsolve_method method = HSOLVE_METHOD_EXPLICIT;
    std::unique_ptr<double[]> r;  // the reduced A, R above its diagonal, n x n
    householder::vectors vec;     // of the sweep; afterwards only the rows' extents are kept
    std::unique_ptr<householder::logged_step[]> steps;
    std::unique_ptr<double[]> v;
    householder::reflection_log log{};
    householder::blocked::panel_log panels;  // the blocked method's
    householder::system_storage s{};  // R as the triangle reads it
    hsolve_report report{};
    householder::expected_accuracy accuracy;  // with has_accuracy
    bool has_accuracy = false;
};

namespace hsolve_library {

namespace {

hsolve_status factor(std::size_t n, const double* a, std::size_t lda, const asked& what,
                     hsolve_factorization** out, hsolve_summary* summary)
{
    const auto started = std::chrono::steady_clock::now();
    if (n == 0 || !a || !out || !addressable(n, n, lda, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    const householder::kernel_path path = householder::best_kernel_path();
    const unsigned members = householder::team_size(n, what.threads, path);

    std::unique_ptr<hsolve_factorization> f(new (std::nothrow) hsolve_factorization);
    if (!f || !size_fits(n, n) || !size_fits(householder::log_doubles(n), sizeof(double)))
        return HSOLVE_NO_MEMORY;
    f->n = n;
    f->path = path;
    f->method = what.method;
    const bool blocked = what.method == HSOLVE_METHOD_BLOCKED;
    f->r = allocate_doubles(n * n);
    if (blocked) {
        if (!householder::blocked::allocate_panel_log(f->panels, n))
            return HSOLVE_NO_MEMORY;
    } else {
        f->steps = allocate_array<householder::logged_step>(n);
        f->v = allocate_doubles(householder::log_doubles(n));
        if (!f->steps || !f->v)
            return HSOLVE_NO_MEMORY;
    }
    std::unique_ptr<double[]> work;
    std::unique_ptr<std::size_t[]> ends;
    householder::team crew;
    if (!f->r || !householder::allocate_vectors(f->vec, n, path, members, sweep_method(what.method), 0) ||
        !householder::allocate_condition_work(n, work, ends) || !householder::start_team(crew, members))
        return HSOLVE_NO_MEMORY;
    copy_in(a, lda, what.layout, n, n, f->r.get());

    // The method's sweep, noting each column's step, or each panel.
    progress_relay relay{what};
    f->log = {f->steps.get(), f->v.get()};
    householder::system_storage s = householder::make_storage(
        n, {nullptr, f->r.get()}, {nullptr, nullptr}, {nullptr, nullptr}, f->vec, path, relay.hook(), &crew);
    s.b = nullptr;
    s.rhs = 0;
    s.method = sweep_method(what.method);
    if (blocked)
        f->vec.blocked.log = &f->panels;
    else
        s.log = &f->log;
    s.stop = &relay.stopped;
    solve_record record;
    householder::triangularise_recorded(s, &record);
    if (relay.stopped)
        return HSOLVE_CANCELLED;

    // What the handle keeps of the sweep's storage: the rows' extents.
    s.crew = nullptr;
    s.progress = {};
    s.log = nullptr;
    s.stop = nullptr;
    f->s = s;
    f->vec.b.reset();
    f->vec.v.reset();
    f->vec.w.reset();
    f->vec.pack.reset();
    f->vec.candidates.reset();
    f->vec.support.reset();

    const householder::triangle_rows triangle = householder::held_triangle(f->s);
    householder::record_diagonal(record, triangle);
    if (blocked) {
        // R's diagonal as it is, not as the blocked sweep's scaling holds it.
        record.largest = std::scalbn(record.largest, f->panels.a_exponent);
        record.smallest = std::scalbn(record.smallest, f->panels.a_exponent);
        f->vec.blocked = {};
    }
    if (record.first_zero == n)
        record.condition =
            householder::estimate_condition(triangle, n, record.largest, record.smallest, work.get(), ends.get());
    fill_report(f->report, n, 0, record, std::numeric_limits<double>::quiet_NaN(), seconds_since(started));
    if (record.condition.what == householder::condition_estimate::kind::estimated) {
        // No X yet: the condition estimate times 2^-53.
        f->accuracy = householder::expect_accuracy(record.condition.value, std::numeric_limits<double>::quiet_NaN(),
                                                   {}, n, sysfile::default_digits);
        f->has_accuracy = true;
    }
    write_summary(summary, f->report, f->method, f->has_accuracy ? &f->accuracy : nullptr);
    const bool degenerate = record.first_zero < n;
    *out = f.release();
    return degenerate ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

// One member's share of a later solve: the columns [first, last) of the
// copy of B, replayed and solved in place.
struct member_scratch {
    std::unique_ptr<double[]> pack, vr, x;
    std::unique_ptr<std::size_t[]> support;
    householder::blocked::later_work later;  // the blocked method's
};

struct later_solve {
    const hsolve_factorization* f;
    double* b;  // n x rhs, row length rhs
    std::size_t rhs;
    member_scratch* scratch;
    progress_relay* relay;
    std::atomic<bool> cancelled{false};
};

bool go_on(void* context, std::size_t k)
{
    auto& job = *static_cast<later_solve*>(context);
    if (job.relay) {
        const double left = static_cast<double>(job.f->n - k) / static_cast<double>(job.f->n);
        job.relay->tell(1.0 - left * left * left);
        if (job.relay->stopped)
            job.cancelled.store(true, std::memory_order_relaxed);
    }
    return !job.cancelled.load(std::memory_order_relaxed);
}

bool go_on_silently(void* context, std::size_t)
{
    return !static_cast<later_solve*>(context)->cancelled.load(std::memory_order_relaxed);
}

// Columns of B a blocked later solve takes at a time, between two looks at
// whether to stop.
constexpr std::size_t later_group = 16;

void solve_member(void* context, unsigned member, unsigned size)
{
    later_solve& job = *static_cast<later_solve*>(context);
    const hsolve_factorization& f = *job.f;
    const std::size_t first = job.rhs * member / size, last = job.rhs * (member + 1) / size;
    if (first == last)
        return;
    member_scratch& m = job.scratch[member];
    const householder::replay_work work{m.pack.get(), m.support.get(), m.vr.get()};
    const householder::replay_gate gate{member == 0 ? go_on : go_on_silently, &job};
    // Q^T B as the method applies it, and back substitution: the blocked
    // method applies each panel kept, a group of columns at a time; the
    // explicit method replays the sweep's steps.
    if (f.method == HSOLVE_METHOD_BLOCKED) {
        for (std::size_t j = first; j < last; j += later_group) {
            if (!gate.go_on(gate.context, (j - first) * f.n / (last - first)))
                return;
            householder::blocked::solve_later(f.path, f.panels, {nullptr, f.r.get()}, job.b + j, job.rhs,
                                              std::min(later_group, last - j), m.later, m.x.get());
        }
        return;
    }
    if (!householder::replay_steps(f.log, f.n, f.path, job.b + first, last - first, job.rhs, work, gate))
        return;
    const householder::triangle_rows triangle = householder::held_triangle(f.s);
    for (std::size_t j = first; j < last; ++j) {
        householder::back_substitute(triangle, job.b + j, job.rhs, m.x.get());
        for (std::size_t i = 0; i < f.n; ++i)
            job.b[i * job.rhs + j] = m.x[i];
    }
}

hsolve_status factor_solve(const hsolve_factorization* f, std::size_t rhs, const double* b, std::size_t ldb,
                           double* x, std::size_t ldx, const asked& what)
{
    if (!f || rhs == 0 || !b || !x || !addressable(f->n, rhs, ldb, what.layout) ||
        !addressable(f->n, rhs, ldx, what.layout))
        return HSOLVE_INVALID_ARGUMENT;
    if (f->report.first_zero < f->n)
        return HSOLVE_DEGENERATE;
    const std::size_t n = f->n;
    const bool blocked = f->method == HSOLVE_METHOD_BLOCKED;
    // A column of B costs about n^3 / 3 (the blocked method's 4 n^2):
    // shared among threads by whole columns, where there is more than one
    // and they are worth a thread.
    const double column_work = static_cast<double>(n) * static_cast<double>(n) *
                               (blocked ? 4.0 : static_cast<double>(n) / 3);
    unsigned members = static_cast<unsigned>(std::min<std::size_t>(what.threads, rhs));
    if (members > 1 && column_work * static_cast<double>(rhs) / members < householder::default_shared_work)
        members = 1;

    if (!size_fits(n, rhs))
        return HSOLVE_NO_MEMORY;
    std::unique_ptr<double[]> copy = allocate_doubles(n * rhs);
    std::unique_ptr<member_scratch[]> scratch(new (std::nothrow) member_scratch[members]);
    if (!copy || !scratch)
        return HSOLVE_NO_MEMORY;
    for (unsigned p = 0; p < members; ++p) {
        const std::size_t share = rhs * (p + 1) / members - rhs * p / members;
        member_scratch& m = scratch[p];
        m.x = allocate_doubles(n);
        if (!m.x)
            return HSOLVE_NO_MEMORY;
        if (blocked) {
            if (!householder::blocked::allocate_later_work(m.later, f->path, n))
                return HSOLVE_NO_MEMORY;
            continue;
        }
        m.pack = allocate_doubles(householder::replay_pack_doubles(f->path, n, share));
        m.vr = allocate_doubles(n);
        m.support = allocate_array<std::size_t>(n);
        if (!m.pack || !m.vr || !m.support)
            return HSOLVE_NO_MEMORY;
    }
    householder::team crew;
    if (!householder::start_team(crew, members))
        return HSOLVE_NO_MEMORY;

    copy_in(b, ldb, what.layout, n, rhs, copy.get());
    progress_relay relay{what};
    later_solve job{f, copy.get(), rhs, scratch.get(), relay.hook().report ? &relay : nullptr};
    householder::run_job(&crew, {solve_member, &job});
    if (job.cancelled.load())
        return HSOLVE_CANCELLED;
    relay.tell(1.0);
    copy_out(copy.get(), n, rhs, x, ldx, what.layout);
    return HSOLVE_SOLVED;
}

template <class F>
hsolve_status guarded(F f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return HSOLVE_NO_MEMORY;
    }
}

}  // namespace

}  // namespace hsolve_library

extern "C" {

hsolve_status hsolve_factor(size_t n, const double* a, size_t lda, const hsolve_settings* settings,
                            hsolve_factorization** factorization, hsolve_summary* summary)
{
    using namespace hsolve_library;
    if (factorization)
        *factorization = nullptr;
    asked what;
    if (!from_settings(settings, what) || !summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    return guarded([&] { return factor(n, a, lda, what, factorization, summary); });
}

hsolve_status hsolve_factor_solve(const hsolve_factorization* factorization, size_t nrhs, const double* b,
                                  size_t ldb, double* x, size_t ldx, const hsolve_settings* settings)
{
    using namespace hsolve_library;
    asked what;
    if (!from_settings(settings, what))
        return HSOLVE_INVALID_ARGUMENT;
    return guarded([&] { return factor_solve(factorization, nrhs, b, ldb, x, ldx, what); });
}

hsolve_status hsolve_factor_summary(const hsolve_factorization* factorization, hsolve_summary* summary)
{
    if (!factorization || !summary || !hsolve_library::summary_writable(summary))
        return HSOLVE_INVALID_ARGUMENT;
    hsolve_library::write_summary(summary, factorization->report, factorization->method,
                                  factorization->has_accuracy ? &factorization->accuracy : nullptr);
    return factorization->report.first_zero < factorization->n ? HSOLVE_DEGENERATE : HSOLVE_SOLVED;
}

void hsolve_factor_free(hsolve_factorization* factorization)
{
    delete factorization;
}

}  // extern "C"
