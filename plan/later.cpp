#include "plan/later.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "householder/allocation.h"
#include "householder/blocked/definition.h"
#include "householder/blocked/kept_panels.h"
#include "householder/cores.h"
#include "householder/replay.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/triangle.h"
#include "plan/finish.h"

namespace plan {

namespace {

using householder::allocate_array;
using householder::allocate_doubles;

// One member's scratch: x, and what applying Q' takes (the blocked
// method's buffers, or the replay's).
struct member_scratch {
    std::unique_ptr<double[]> pack, vr, x;
    std::unique_ptr<std::size_t[]> support;
    householder::blocked::later_work later;
};

struct later_job {
    const kept_factor* f;
    double* b;
    std::size_t rhs;
    member_scratch* scratch;
    later_gate gate;
    std::atomic<bool> stopped{false};
};

// Member 0, before column k of the sweep's steps (or a group of columns
// as far through as k of n), asks the gate, telling it the share done;
// every member looks at whether it said stop.
bool replay_go_on(void* context, std::size_t k)
{
    auto& job = *static_cast<later_job*>(context);
    const double left = static_cast<double>(job.f->n - k) / static_cast<double>(job.f->n);
    if (job.gate.go_on && !job.gate.go_on(job.gate.context, 1.0 - left * left * left))
        job.stopped.store(true, std::memory_order_relaxed);
    return !job.stopped.load(std::memory_order_relaxed);
}

bool replay_go_on_silently(void* context, std::size_t)
{
    return !static_cast<later_job*>(context)->stopped.load(std::memory_order_relaxed);
}

// Columns of B a blocked later solve takes at a time, between two looks at
// whether to stop.
constexpr std::size_t later_group = 16;

// One member's share of the columns: [first, last) of B, given Q' and
// solved in place.
void solve_member(void* context, unsigned member, unsigned size)
{
    later_job& job = *static_cast<later_job*>(context);
    const kept_factor& f = *job.f;
    const std::size_t first = job.rhs * member / size, last = job.rhs * (member + 1) / size;
    if (first == last)
        return;
    member_scratch& m = job.scratch[member];
    householder::system_storage view{};
    const householder::triangle_rows r = kept_triangle(f, view);
    const std::size_t ld = job.rhs;
    // The blocked method: each column scaled as the sweep scales B's, every
    // panel applied, a group of columns at a time.
    if (f.method == householder::solve_method::blocked) {
        const householder::blocked::panel_log& log = f.kept.panels;
        for (std::size_t j0 = first; j0 < last; j0 += later_group) {
            const std::size_t k = (j0 - first) * f.n / (last - first);
            if (!(member == 0 ? replay_go_on(&job, k) : replay_go_on_silently(&job, k)))
                return;
            const std::size_t cols = std::min(later_group, last - j0);
            int exponents[later_group];
            for (std::size_t j = 0; j < cols; ++j)
                exponents[j] = householder::blocked::scale_column(job.b + j0 + j, ld, f.n);
            householder::blocked::apply_kept(f.path, log, {nullptr, f.r.get()}, job.b + j0, ld, cols, m.later);
            for (std::size_t j = 0; j < cols; ++j) {
                solve_scaled(r, job.b + j0 + j, ld, exponents[j] - log.a_exponent, f.method, m.x.get());
                for (std::size_t i = 0; i < f.n; ++i)
                    job.b[i * ld + j0 + j] = m.x[i];
            }
        }
        return;
    }
    // The explicit method replays the sweep's steps on the member's columns.
    const householder::replay_work work{m.pack.get(), m.support.get(), m.vr.get()};
    const householder::replay_gate gate{member == 0 ? replay_go_on : replay_go_on_silently, &job};
    if (!householder::replay_steps(f.kept.log, f.n, f.path, job.b + first, last - first, ld, work, gate))
        return;
    for (std::size_t j = first; j < last; ++j) {
        solve_scaled(r, job.b + j, ld, 0, f.method, m.x.get());
        for (std::size_t i = 0; i < f.n; ++i)
            job.b[i * ld + j] = m.x[i];
    }
}

}  // namespace

void keep(solve_plan& p, kept_factor& f)
{
    f.n = p.asked.n;
    f.method = p.asked.method;
    f.path = p.path;
    f.r = std::move(p.a);
    f.extent = std::move(p.extent);
    f.kept = std::move(p.kept);
    f.kept.panels.a_exponent = a_exponent(p);
}

householder::triangle_rows kept_triangle(const kept_factor& f, householder::system_storage& view)
{
    view.n = f.n;
    view.width = f.n;
    view.a = {nullptr, f.r.get()};
    // Either sweep leaves each row's extent a bound of its non-zeros in R.
    view.extent = f.extent.get();
    return householder::held_triangle(view);
}

later_outcome solve_later(const kept_factor& f, double* b, std::size_t rhs, unsigned threads, later_gate gate)
{
    const std::size_t n = f.n;
    const bool blocked = f.method == householder::solve_method::blocked;
    // A column of B costs about n^3 / 3 (the blocked method's 4 n^2):
    // shared among threads by whole columns, where there is more than one
    // and they are worth a thread.
    const double column_work =
        static_cast<double>(n) * static_cast<double>(n) * (blocked ? 4.0 : static_cast<double>(n) / 3);
    unsigned members = static_cast<unsigned>(std::min<std::size_t>({threads, rhs, householder::usable_cores()}));
    if (members > 1 && column_work * static_cast<double>(rhs) / members < householder::default_shared_work)
        members = 1;
    members = std::max(members, 1u);

    std::unique_ptr<member_scratch[]> scratch(new (std::nothrow) member_scratch[members]);
    if (!scratch)
        return later_outcome::no_storage;
    for (unsigned p = 0; p < members; ++p) {
        const std::size_t share = rhs * (p + 1) / members - rhs * p / members;
        member_scratch& m = scratch[p];
        m.x = allocate_doubles(n);
        if (!m.x)
            return later_outcome::no_storage;
        if (blocked) {
            if (!householder::blocked::allocate_later_work(m.later, f.path, n))
                return later_outcome::no_storage;
            continue;
        }
        m.pack = allocate_doubles(householder::replay_pack_doubles(f.path, n, share));
        m.vr = allocate_doubles(n);
        m.support = allocate_array<std::size_t>(n);
        if (!m.pack || !m.vr || !m.support)
            return later_outcome::no_storage;
    }
    householder::team crew;
    if (!householder::start_team(crew, members))
        return later_outcome::no_threads;
    later_job job{&f, b, rhs, scratch.get(), gate};
    householder::run_job(&crew, {solve_member, &job});
    return job.stopped.load() ? later_outcome::stopped : later_outcome::solved;
}

}  // namespace plan
