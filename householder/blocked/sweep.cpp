#include "householder/blocked/sweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "householder/blocked/column_deal.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/reflector_set.h"
#include "householder/blocked/products.h"
#include "householder/blocked/reference.h"
#include "householder/allocation.h"
#include "householder/team.h"

namespace householder::blocked {

namespace {

constexpr std::size_t PW = panel_width;

// The panel's columns of its rows between A and P.
void gather(const system_storage& s, const reflector_set& p)
{
    for (std::size_t q = 0; q < p.rows.count; ++q)
        std::memcpy(p.columns + q * PW, row_of(s.a, p.rows[q], s.n) + p.k0, p.nb * sizeof(double));
}

void scatter(const system_storage& s, const reflector_set& p)
{
    for (std::size_t q = 0; q < p.rows.count; ++q)
        std::memcpy(row_of(s.a, p.rows[q], s.n) + p.k0, p.columns + q * PW, p.nb * sizeof(double));
}

// Panel k0 of s (up to panel_width columns) factored in `store`: its rows
// found, copied into P, factored (factor.h) and, where it reflects
// something, copied back.  On the thread of member 0, whose buffer it uses.
reflector_set factor_at(const system_storage& s, std::size_t k0, panel_store& store)
{
    workspace& w = *s.blocked_work;
    reflector_set p = stored_panel(store, s.n, k0);
    p.rows = index_set(store.rows.get(), reached_rows(s.a, s.n, s.n, s.extent, k0, k0, p.nb, store.rows.get()));
    p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
    gather(s, p);
    factor_panel(s.path, p, {store.u.get(), w.block_u.get(), w.block_chunks.get(), w.g.get(), w.work.get()});
    if (p.applies)
        scatter(s, p);
    return p;
}

// A panel applied to the columns k1 .. end-1 and to B.  Member 0 first
// applies it to the next panel's columns and factors that panel into the
// other store, where there is one; every member then takes B, if no other
// has, and runs of the remaining columns as they come (column_deal.h).
struct update {
    const system_storage* s;
    const reflector_set* p;
    const double* u;
    std::size_t k1;
    panel_store* next_store;     // null: no panel after it
    reflector_set next;          // factored by member 0
    std::size_t from;            // where the shared columns begin
    column_deal columns;         // from .. end
    std::atomic<bool> b_taken{false};
};

void update_member(void* context, unsigned member, unsigned)
{
    update& job = *static_cast<update*>(context);
    const system_storage& s = *job.s;
    const workspace& w = *s.blocked_work;
    double* work = w.work.get() + member * w.work_stride;
    if (member == 0 && job.next_store) {
        apply_set(s.path, *job.p, job.u, view{s.a, s.n, 0, job.k1}, job.p->rows, job.from - job.k1, work);
        job.next = factor_at(s, job.k1, *job.next_store);
    }
    if (s.b && !job.b_taken.exchange(true, std::memory_order_relaxed))
        apply_set(s.path, *job.p, job.u, view{{nullptr, s.b}, s.b_stride, 0, 0}, job.p->rows, s.rhs, work);
    for (std::size_t first, count; job.columns.take(first, count);)
        apply_set(s.path, *job.p, job.u, view{s.a, s.n, 0, first}, job.p->rows, count, work);
}

double column_work(std::size_t n, std::size_t k)
{
    const double m = static_cast<double>(n - k);
    return m * m;
}

void report(const system_storage& s, double done, double total)
{
    if (s.progress.report)
        s.progress.report(s.progress.context, total > 0 ? std::min(1.0, done / total) : 1.0);
}

// A and each column of B scaled where their magnitudes come near the top
// of the range (definition.h: scale_exponent).
void scale_system(const system_storage& s, workspace& w)
{
    const std::size_t n = s.n;
    w.a_exponent = scale_exponent(w.largest, n);
    if (w.a_exponent > 0)
        for (std::size_t i = 0; i < n; ++i) {
            double* r = row_of(s.a, i, n);
            for (std::size_t c = 0; c < n; ++c)
                r[c] = std::scalbn(r[c], -w.a_exponent);
        }
    for (std::size_t j = 0; s.b && j < s.rhs; ++j) {
        double largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = std::fabs(s.b[i * s.b_stride + j]);
            largest = x > largest && x <= std::numeric_limits<double>::max() ? x : largest;
        }
        w.b_exponents[j] = scale_exponent(largest, n);
        if (w.b_exponents[j] > 0)
            for (std::size_t i = 0; i < n; ++i)
                s.b[i * s.b_stride + j] = std::scalbn(s.b[i * s.b_stride + j], -w.b_exponents[j]);
    }
}

}  // namespace

reflector_set stored_panel(panel_store& store, std::size_t n, std::size_t k0)
{
    reflector_set p;
    p.k0 = k0;
    p.nb = std::min(PW, n - k0);
    p.columns = store.columns.get();
    p.tau = store.tau.get();
    p.t = store.t.get();
    p.chunk_starts = store.chunk_starts.get();
    return p;
}

void leave_r(const system_storage& s)
{
    const int e = s.blocked_work->a_exponent;
    for (std::size_t i = 0; i < s.n; ++i) {
        double* r = row_of(s.a, i, s.n);
        std::fill(r, r + i, 0.0);
        if (e != 0)
            for (std::size_t c = i; c < s.n; ++c)
                r[c] = std::scalbn(r[c], e);
    }
}

int solution_exponent(const system_storage& s, std::size_t j)
{
    if (s.method != solve_method::blocked)
        return 0;
    return s.blocked_work->b_exponents[j] - s.blocked_work->a_exponent;
}

bool allocate_workspace(workspace& w, std::size_t n, kernel_path path, unsigned members, std::size_t rhs,
                        storage_tally* tally)
{
    w.b_exponents = allocate_array<int>(std::max<std::size_t>(rhs, 1), tally);
    if (path == kernel_path::reference)
        return w.b_exponents != nullptr;
    if (!size_fits(n, PW))
        return false;
    bool held = w.b_exponents != nullptr;
    for (panel_store& store : w.panels) {
        store.columns = allocate_doubles(n * PW, tally);
        store.tau = allocate_doubles(PW, tally);
        store.t = allocate_doubles(PW * PW, tally);
        store.u = allocate_doubles(u_doubles(path, n, PW), tally);
        store.rows = allocate_array<std::size_t>(n, tally);
        store.chunk_starts = allocate_array<std::size_t>(n + 1, tally);
        held = held && store.columns && store.tau && store.t && store.u && store.rows && store.chunk_starts;
    }
    w.g = allocate_doubles(PW * PW, tally);
    w.block_u = allocate_doubles(u_doubles(path, n, block_width), tally);
    w.work_stride = (work_doubles(path, n) + 7) / 8 * 8;
    if (size_fits(w.work_stride, members * sizeof(double)))
        w.work = allocate_doubles(w.work_stride * members, tally);
    w.block_chunks = allocate_array<std::size_t>(n + 1, tally);
    return held && w.g && w.block_u && w.work && w.block_chunks;
}

void triangularise(const system_storage& s)
{
    const std::size_t n = s.n;
    workspace& w = *s.blocked_work;
    if (s.path == kernel_path::reference) {
        reference_triangularise(s.a, n, s.b, s.b_stride, s.b ? s.rhs : 0, &w.a_exponent, w.b_exponents.get());
        for (std::size_t i = 0; i < n; ++i)
            s.extent[i] = {0, n, false};
        return;
    }
    if (!w.rows_surveyed) {
        w.largest = 0;
        for (std::size_t i = 0; i < n; ++i)
            s.extent[i] = row_survey(row_of(s.a, i, n), n, w.largest);
    }
    scale_system(s, w);
    if (w.log)
        w.log->a_exponent = w.a_exponent;
    double total = 0, done = 0;
    for (std::size_t k = 0; k < n; ++k)
        total += column_work(n, k);
    report(s, 0, total);

    // Each panel is applied while member 0 factors the next one: the first
    // panel alone is factored before.
    int store = 0;
    reflector_set p = factor_at(s, 0, w.panels[0]);
    for (std::size_t k0 = 0;;) {
        const std::size_t k1 = k0 + p.nb;
        if (w.log)
            keep_panel(*w.log, p);
        std::size_t reflected = 0;
        for (std::size_t j = 0; j < p.nb; ++j)
            reflected += p.tau[j] != 0.0;
        if (s.counts) {
            s.counts->full += reflected;
            s.counts->skipped += p.nb - reflected;
        }
        const bool more = k1 < n;
        bool factored = false;
        if (p.applies) {
            const std::size_t end = reached_end(s.a, s.n, s.extent, p.rows, k1);
            const std::size_t from = more ? std::clamp(k1 + std::min(PW, n - k1), k1, end) : k1;
            const double count = static_cast<double>(p.rows.count);
            const double products =
                count * static_cast<double>(p.nb) * (2.0 * static_cast<double>(end - k1 + (s.b ? s.rhs : 0)) + p.nb);
            const bool shared = s.crew && s.crew->size > 1 && products >= s.shared_work;
            update job{&s, &p, w.panels[store].u.get(), k1, more ? &w.panels[1 - store] : nullptr, {}, from,
                       column_deal(from, end, shared ? s.crew->size : 1)};
            if (shared)
                run_job(s.crew, {update_member, &job});
            else
                update_member(&job, 0, 1);
            if (s.counts)
                s.counts->multiply_adds += products;
            if (more) {
                p = job.next;
                factored = true;
            }
        }
        for (std::size_t k = k0; k < k1; ++k)
            done += column_work(n, k);
        report(s, done, total);
        if ((s.stop && *s.stop) || !more)
            return;
        store = 1 - store;
        if (!factored)
            p = factor_at(s, k1, w.panels[store]);
        k0 = k1;
    }
}

}  // namespace householder::blocked
