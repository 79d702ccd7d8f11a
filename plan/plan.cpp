/*
 * Carries one solve plan through its steps in order. settle fixes the request, kernel path and
 * team size. obtain then allocates every buffer, counting all of them in one storage_tally, fills
 * A's pages and starts the team. storage builds the system_storage view that the sweep reads, and
 * sweep runs triangularise and records its counts and time. Whoever fills A may call look_at_row
 * for each row and then rows_looked_at, which sets p.rows_looked_at so that sweep skips its own
 * finiteness pass over A and B.
 */
#include "plan/plan.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "householder/allocation.h"
#include "householder/condition.h"
#include "householder/cores.h"
#include "householder/blocked/row_extents.h"
#include "householder/sweep.h"

namespace plan {

namespace {

using householder::allocate_array;
using householder::allocate_doubles;
using householder::size_fits;

// How many threads share the sweep of order n when `threads` are asked
// for: none beyond the first when not even the first column is worth
// sharing, and no more than its product has tiles.
unsigned team_size(std::size_t n, unsigned threads, householder::kernel_path path)
{
    // An order below 2 has nothing after the first column to share, and one thread asked for means
    // no team.
    if (n < 2 || threads <= 1)
        return 1;
    const double m = static_cast<double>(n);
    // The work is measured in doubles so that n cubed cannot overflow: n = 10 gives 10 * 10 * 9 =
    // 900 multiply-adds, which is compared with the sharing threshold.
    if (m * m * (m - 1) < householder::default_shared_work)
        return 1;
    const std::size_t tile = householder::tile_columns(path);
    // This is the ceiling of the n - 1 columns after the first over the tile width. Where
    // tile_columns gives 8 and n = 100, 99 columns make 13 tiles, so 16 threads asked for become
    // 13 members.
    const std::size_t tiles = (n - 1 + tile - 1) / tile;
    return static_cast<unsigned>(std::min<std::size_t>(threads, tiles));
}

// The sweep's vectors for order n; false when one cannot be had (every
// one asked for, and counted, all the same).
bool obtain_vectors(solve_plan& p, householder::storage_tally& tally)
{
    const request& r = p.asked;
    const std::size_t n = r.n;
    // held only accumulates, so each later buffer is still asked for after a failure and p.bytes
    // counts the whole request.
    bool held = true;
    if (r.method == householder::solve_method::blocked)
        held = householder::blocked::allocate_workspace(p.blocked, n, p.path, p.members, r.rhs, &tally);
    if (r.holds_b && r.rhs > 0) {
        // size_fits guards the product n * rhs against overflow; a product too large leaves the
        // buffer null, which counts as a failure.
        p.b = size_fits(n, r.rhs) ? allocate_doubles(n * r.rhs, &tally) : nullptr;
        held = held && p.b;
    }
    p.v = allocate_doubles(n, &tally);
    p.w = allocate_doubles(n, &tally);
    // The explicit method reflects B's columns in the same product as A's,
    // so more of them than n need larger packing buffers: each member's on
    // its own cache lines.
    p.pack_stride = (householder::pack_doubles(p.path, std::max(n, r.rhs)) + 7) / 8 * 8;
    // The check covers pack_stride * members * sizeof(double) before the multiplication is done.
    p.pack = size_fits(p.pack_stride, p.members * sizeof(double))
                 ? allocate_doubles(p.pack_stride * p.members, &tally)
                 : nullptr;
    p.extent = allocate_array<householder::row_extent>(n, &tally);
    p.candidates = allocate_array<std::size_t>(n, &tally);
    p.support = allocate_array<std::size_t>(n, &tally);
    p.cancellations = allocate_doubles(n, &tally);
    return held && p.v && p.w && p.pack && p.extent && p.candidates && p.support && p.cancellations;
}

// What the sweep keeps for later right-hand sides.
bool obtain_kept(solve_plan& p, householder::storage_tally& tally)
{
    const std::size_t n = p.asked.n;
    kept_sweep& k = p.kept;
    if (p.asked.method == householder::solve_method::blocked) {
        if (!householder::blocked::allocate_panel_log(k.panels, n, &tally))
            return false;
        // The blocked sweep writes its panels through p.blocked.log, so the log must point at the
        // kept panels before the sweep.
        p.blocked.log = &k.panels;
        return true;
    }
    // Other methods keep one logged step per column and log_doubles(n) doubles of vectors, bound
    // together in k.log.
    k.steps = allocate_array<householder::logged_step>(n, &tally);
    k.v = allocate_doubles(householder::log_doubles(n), &tally);
    k.log = {k.steps.get(), k.v.get()};
    return k.steps && k.v;
}

}  // namespace

void settle(solve_plan& p, const request& asked)
{
    p.asked = asked;
    p.path = householder::best_kernel_path();
    // With cap_threads, 64 threads asked for on a process with 8 usable cores become 8; without
    // it, the request stands.
    const unsigned threads = asked.cap_threads ? std::min(asked.threads, householder::usable_cores()) : asked.threads;
    p.members = team_size(asked.n, threads, p.path);
    p.record.order = asked.n;
    p.record.method = asked.method;
}

obtained obtain(solve_plan& p)
{
    const request& r = p.asked;
    const std::size_t n = r.n;
    householder::storage_tally tally;
    bool held = obtain_vectors(p, tally);
    if (r.holds_a) {
        p.a = size_fits(n, n) ? allocate_doubles(n * n, &tally) : nullptr;
        held = held && p.a;
    } else if (r.a_base) {
        // The table holds one pointer per row, each a_ld doubles after the last. The loop fills it
        // only when the allocation succeeded.
        p.a_rows = allocate_array<double*>(n, &tally);
        held = held && p.a_rows;
        for (std::size_t i = 0; p.a_rows && i < n; ++i)
            p.a_rows[i] = r.a_base + i * r.a_ld;
    }
    p.x = allocate_doubles(n, &tally);
    held = held && p.x;
    if (r.residual) {
        // These are two rows of n doubles for the residual; size_fits checks 2n doubles for
        // overflow first.
        p.row = size_fits(n, 2 * sizeof(double)) ? allocate_doubles(2 * n, &tally) : nullptr;
        held = held && p.row;
    }
    if (r.estimate) {
        // Both work sizes are checked for overflow before either is multiplied out, and neither is
        // allocated unless both fit.
        const bool fits = size_fits(n, householder::condition_work_doubles * sizeof(double)) &&
                          size_fits(n, householder::condition_work_indices * sizeof(std::size_t));
        if (fits) {
            p.work = allocate_doubles(householder::condition_work_doubles * n, &tally);
            p.ends = allocate_array<std::size_t>(householder::condition_work_indices * n, &tally);
        }
        held = held && p.work && p.ends;
    }
    if (r.keep)
        held = obtain_kept(p, tally) && held;
    // bytes is set before the failure return, so a caller can report how much a failed solve asked
    // for.
    p.bytes = tally.bytes;
    if (!held)
        return obtained::no_storage;
    // A is about to be written whole.
    if (p.a)
        householder::populate(p.a.get(), n * n);
    return householder::start_team(p.crew, p.members) ? obtained::all : obtained::no_threads;
}

householder::system_storage storage(solve_plan& p, householder::matrix_ref a, householder::progress_hook progress,
                                    double* b, std::size_t b_stride)
{
    const request& r = p.asked;
    const bool own_b = r.holds_b && r.rhs > 0;
    // No column cancels until the sweep has reached it.  (Filled here, not
    // when obtained: a solve whose A cannot be had touches none of it.)
    std::fill_n(p.cancellations.get(), r.n, 0.0);
    // The plan's own A, or its row table, takes the place of any a the caller passed in.
    if (p.a)
        a = {nullptr, p.a.get()};
    else if (p.a_rows)
        a = {p.a_rows.get(), nullptr};
    householder::system_storage s{
        .n = r.n, .width = r.n, .columns = nullptr, .a = a, .h = {nullptr, nullptr}, .t = {nullptr, nullptr},
        .b = own_b ? p.b.get() : b, .v = p.v.get(), .w = p.w.get(), .pack = p.pack.get(),
        .pack_stride = p.pack_stride, .extent = p.extent.get(), .candidates = p.candidates.get(),
        .support = p.support.get(), .path = p.path, .structured_share = householder::default_structured_share,
        .progress = progress, .crew = &p.crew, .shared_work = householder::default_shared_work,
        .exchange = {}};
    s.rhs = r.rhs;
    // B the plan holds is packed with row length rhs; B the caller holds keeps the caller's
    // stride.
    s.b_stride = own_b ? r.rhs : b_stride;
    s.method = r.method;
    s.blocked_work = &p.blocked;
    // This is null for the blocked method, whose panels are logged through blocked_work instead.
    s.log = kept_log(p);
    s.cancellations = p.cancellations.get();
    return s;
}

householder::reflection_log* kept_log(solve_plan& p)
{
    return p.asked.keep && p.asked.method != householder::solve_method::blocked ? &p.kept.log : nullptr;
}

namespace {

// Every entry compared (|x| <= DBL_MAX is false for inf and NaN) without a
// branch, so that the compiler may take it by vectors.
bool finite_entries(const double* x, std::size_t count)
{
    constexpr double top = std::numeric_limits<double>::max();
    bool finite = true;
    for (std::size_t j = 0; j < count; ++j)
        finite &= std::fabs(x[j]) <= top;
    return finite;
}

bool finite_b_row(const householder::system_storage& s, std::size_t i)
{
    // A system with no B counts as finite in B.
    return !s.b || finite_entries(s.b + i * s.b_stride, s.rhs);
}

}  // namespace

void look_at_row(solve_plan& p, std::size_t i, const double* row)
{
    const std::size_t n = p.asked.n;
    // finite_entries comes first in the &&, so every row is still scanned after an earlier
    // non-finite one.
    p.rows_finite = finite_entries(row, n) && p.rows_finite;
    if (p.asked.method == householder::solve_method::blocked)
        p.extent[i] = householder::blocked::row_survey(row, n, p.blocked.largest);
}

void look_at_rows(solve_plan& p, const householder::system_storage& s)
{
    for (std::size_t i = 0; i < s.n; ++i)
        look_at_row(p, i, householder::row_of(s.a, i, s.width));
}

void rows_looked_at(solve_plan& p, const householder::system_storage& s)
{
    bool finite = p.rows_finite;
    // B's rows are read only while A was finite, and the loop stops at the first non-finite row.
    for (std::size_t i = 0; i < s.n && finite; ++i)
        finite = finite_b_row(s, i);
    p.record.system_finite = finite;
    p.rows_looked_at = true;
    p.blocked.rows_surveyed = p.asked.method == householder::solve_method::blocked;
}

// A row at a time.
bool finite_system(const householder::system_storage& s)
{
    bool finite = true;
    for (std::size_t i = 0; i < s.n && finite; ++i)
        finite = finite_entries(householder::row_of(s.a, i, s.width), s.width) && finite_b_row(s, i);
    return finite;
}

void sweep(solve_plan& p, const householder::system_storage& s)
{
    // Without the rows looked at as they were filled, A and B are read once more here, before the
    // sweep changes them.
    if (!p.rows_looked_at)
        p.record.system_finite = finite_system(s);
    householder::sweep_counts counts;
    // The copy carries the counts pointer, so the caller's storage is left as it was.
    householder::system_storage counted = s;
    counted.counts = &counts;
    const auto start = std::chrono::steady_clock::now();
    householder::triangularise(counted);
    record_sweep(p.record, counts, seconds_since(start), s.crew ? s.crew->size : 1);
}

void record_sweep(solve_record& record, const householder::sweep_counts& counts, double seconds,
                  unsigned threads)
{
    record.sweep_seconds = seconds;
    record.threads = threads;
    record.full = counts.full;
    record.structured = counts.structured;
    record.skipped = counts.skipped;
    record.multiply_adds = counts.multiply_adds;
}

int a_exponent(const solve_plan& p)
{
    return p.asked.method == householder::solve_method::blocked ? p.blocked.a_exponent : 0;
}

int b_exponent(const solve_plan& p, std::size_t j)
{
    return p.asked.method == householder::solve_method::blocked ? p.blocked.b_exponents[j] : 0;
}

}  // namespace plan
