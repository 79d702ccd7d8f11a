#include "mpi/blocked_sweep.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "householder/blocked/column_deal.h"
#include "householder/blocked/definition.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/reflector_set.h"
#include "householder/blocked/products.h"
#include "householder/team.h"
#include "mpi/idle_wait.h"
#include "mpi/layout.h"

namespace distributed {

namespace {

using namespace householder;
using namespace householder::blocked;

constexpr std::size_t PW = panel_width;

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "a panel's rows go as 64-bit integers");

// Where panel t is held: its process, and its first column there.
struct panel_place {
    unsigned owner;
    std::size_t first;
};

panel_place place_of(std::size_t t, unsigned parts)
{
    return {static_cast<unsigned>(t % parts), t / parts * PW};
}

double* row(const held_share& me, std::size_t i)
{
    return me.a + i * me.width;
}

// Panel k0, held here from column j0, factored in `store`: on the thread of
// member 0, whose buffer it uses.
reflector_set factor_here(const blocked_part& bp, std::size_t k0, std::size_t j0, panel_store& store)
{
    const held_share& me = *bp.me;
    workspace& w = *bp.w;
    reflector_set p = stored_panel(store, me.n, k0);
    p.rows = index_set(store.rows.get(), reached_rows({nullptr, me.a}, me.width, me.n, bp.extent, k0, j0, p.nb, store.rows.get()));
    p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
    for (std::size_t q = 0; q < p.rows.count; ++q)
        std::memcpy(p.columns + q * PW, row(me, p.rows[q]) + j0, p.nb * sizeof(double));
    factor_panel(bp.path, p, {store.u.get(), w.block_u.get(), w.block_chunks.get(), w.g.get(), w.work.get()});
    if (p.applies)
        for (std::size_t q = 0; q < p.rows.count; ++q)
            std::memcpy(row(me, p.rows[q]) + j0, p.columns + q * PW, p.nb * sizeof(double));
    return p;
}

// A panel's broadcast: what it is (rows, whether it applies, U and T
// finite, its limit), then its tau and, when it applies, its rows, P and
// T, each from and into the store it lives in.  The holder's requests stay
// open while it goes on working; they are ended before the store is used
// again.
struct panel_wire {
    double header[4];
    MPI_Request requests[5];
    int posted = 0;
};

void end_wire(panel_wire& wire)
{
    MPI_Waitall(wire.posted, wire.requests, MPI_STATUSES_IGNORE);
    wire.posted = 0;
}

void post(const held_share& me, unsigned root, panel_wire& wire, void* data, std::size_t count,
          MPI_Datatype type)
{
    MPI_Ibcast(data, static_cast<int>(count), type, static_cast<int>(root), me.comm,
               &wire.requests[wire.posted++]);
}

void post_body(const held_share& me, unsigned root, const reflector_set& p, panel_wire& wire)
{
    post(me, root, wire, p.tau, p.nb, MPI_DOUBLE);
    if (!p.applies)
        return;
    post(me, root, wire, const_cast<std::size_t*>(p.rows.index), p.rows.count, MPI_UINT64_T);
    post(me, root, wire, p.columns, p.rows.count * PW, MPI_DOUBLE);
    post(me, root, wire, p.t, p.nb * PW, MPI_DOUBLE);
}

void send_panel(const blocked_part& bp, const reflector_set& p, panel_wire& wire)
{
    const held_share& me = *bp.me;
    wire.header[0] = static_cast<double>(p.rows.count);
    wire.header[1] = p.applies ? 1 : 0;
    wire.header[2] = p.finite ? 1 : 0;
    wire.header[3] = p.limit;
    post(me, me.part, wire, wire.header, 4, MPI_DOUBLE);
    post_body(me, me.part, p, wire);
}

// Panel k0 from the process that holds it, into `store`, with U packed
// for the products.  Waited for without spinning: the holder may still be
// factoring it.  What this process last sent from the store is ended
// first.
reflector_set receive_panel(const blocked_part& bp, unsigned root, std::size_t k0, panel_store& store, panel_wire& wire)
{
    const held_share& me = *bp.me;
    end_wire(wire);
    reflector_set p = stored_panel(store, me.n, k0);
    post(me, root, wire, wire.header, 4, MPI_DOUBLE);
    wait_idle(wire.requests[0], MPI_STATUS_IGNORE);
    wire.posted = 0;
    p.rows = index_set(store.rows.get(), static_cast<std::size_t>(wire.header[0]));
    p.applies = wire.header[1] != 0;
    p.finite = wire.header[2] != 0;
    p.limit = wire.header[3];
    post_body(me, root, p, wire);
    end_wire(wire);
    p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
    if (p.applies)
        pack_reflectors(bp.path, p, store.u.get());
    return p;
}

// A panel applied to this process's columns from `from` to `end` and to b
// where b is held.  Member 0 first applies it to the next panel's columns
// when they are here, factors that panel into the other store and starts
// its broadcast; then every member takes b, if no other has, and runs of
// the remaining columns as they come (householder/blocked/column_deal.h),
// member 0 giving the open broadcasts a chance to go on between its runs.
struct update {
    const blocked_part* bp;
    const reflector_set* p;
    const double* u;
    std::size_t from;
    bool own_next;
    std::size_t next_k0, next_j0;
    panel_store* next_store;
    panel_wire* next_wire;
    panel_wire* wires;           // both: the broadcasts still open
    reflector_set next;
    std::size_t shared_from;
    column_deal columns;         // shared_from .. end
    std::atomic<bool> b_taken{false};
};

void update_member(void* context, unsigned member, unsigned)
{
    update& job = *static_cast<update*>(context);
    const blocked_part& bp = *job.bp;
    const held_share& me = *bp.me;
    const workspace& w = *bp.w;
    double* work = w.work.get() + member * w.work_stride;
    const view a{{nullptr, me.a}, me.width, 0, 0};
    if (member == 0 && job.own_next) {
        apply_set(bp.path, *job.p, job.u, view{a.ref, a.ld, 0, job.from}, job.p->rows,
                  job.shared_from - job.from, work);
        end_wire(*job.next_wire);
        job.next = factor_here(bp, job.next_k0, job.next_j0, *job.next_store);
        send_panel(bp, job.next, *job.next_wire);
    }
    if (me.b && !job.b_taken.exchange(true, std::memory_order_relaxed))
        apply_set(bp.path, *job.p, job.u, view{{nullptr, me.b}, 1, 0, 0}, job.p->rows, 1, work);
    for (std::size_t first, count; job.columns.take(first, count);) {
        apply_set(bp.path, *job.p, job.u, view{a.ref, a.ld, 0, first}, job.p->rows, count, work);
        if (member == 0)
            for (int k = 0; k < 2; ++k)
                if (job.wires[k].posted) {
                    int done = 0;
                    MPI_Testall(job.wires[k].posted, job.wires[k].requests, &done, MPI_STATUSES_IGNORE);
                }
    }
}

double column_work(std::size_t n, std::size_t k)
{
    const double m = static_cast<double>(n - k);
    return m * m;
}

// A and b scaled as the blocked method scales them (definition.h): A's
// largest finite magnitude over every process, b's on its holder.
void scale_system(const blocked_part& bp)
{
    const held_share& me = *bp.me;
    workspace& w = *bp.w;
    double largest = 0;
    for (std::size_t i = 0; i < me.n; ++i)
        bp.extent[i] = row_survey(row(me, i), me.width, largest);
    double everywhere = 0;
    MPI_Allreduce(&largest, &everywhere, 1, MPI_DOUBLE, MPI_MAX, me.comm);
    w.a_exponent = scale_exponent(everywhere, me.n);
    if (w.a_exponent > 0)
        for (std::size_t i = 0; i < me.n * me.width; ++i)
            me.a[i] = std::scalbn(me.a[i], -w.a_exponent);
    int b_exponent = 0;
    if (me.b) {
        double b_largest = 0;
        for (std::size_t i = 0; i < me.n; ++i) {
            const double x = std::fabs(me.b[i]);
            b_largest = x > b_largest && x <= std::numeric_limits<double>::max() ? x : b_largest;
        }
        b_exponent = scale_exponent(b_largest, me.n);
        if (b_exponent > 0)
            for (std::size_t i = 0; i < me.n; ++i)
                me.b[i] = std::scalbn(me.b[i], -b_exponent);
    }
    MPI_Bcast(&b_exponent, 1, MPI_INT, static_cast<int>(holder_of(me.n, me.parts, me.tile)), me.comm);
    w.b_exponents[0] = b_exponent;
}

}  // namespace

void blocked_sweep(const blocked_part& bp)
{
    const held_share& me = *bp.me;
    workspace& w = *bp.w;
    const std::size_t n = me.n;
    scale_system(bp);
    double total = 0, done = 0;
    for (std::size_t k = 0; k < n; ++k)
        total += column_work(n, k);
    if (bp.progress.report)
        bp.progress.report(bp.progress.context, 0);

    panel_wire wires[2];
    int store = 0;
    const panel_place first = place_of(0, me.parts);
    reflector_set p;
    if (first.owner == me.part) {
        p = factor_here(bp, 0, first.first, w.panels[0]);
        send_panel(bp, p, wires[0]);
    } else {
        p = receive_panel(bp, first.owner, 0, w.panels[0], wires[0]);
    }
    for (std::size_t k0 = 0;;) {
        const std::size_t k1 = k0 + p.nb;
        const bool more = k1 < n;
        const panel_place next = place_of(k1 / PW, me.parts);
        const bool own_next = more && next.owner == me.part;
        if (bp.counts) {
            for (std::size_t j = 0; j < p.nb; ++j)
                ++(p.tau[j] != 0.0 ? bp.counts->full : bp.counts->skipped);
        }
        bool factored = false;
        reflector_set after;
        if (p.applies) {
            const std::size_t from = first_held_from(k1, me.part, me.parts, me.tile);
            const std::size_t end = reached_end({nullptr, me.a}, me.width, bp.extent, p.rows, from);
            const std::size_t shared_from = own_next ? std::clamp(from + std::min(PW, n - k1), from, end) : from;
            const double count = static_cast<double>(p.rows.count);
            const double products = count * static_cast<double>(p.nb) *
                                    (2.0 * static_cast<double>(end - from + (me.b ? 1 : 0)) + p.nb);
            const bool shared = bp.crew && bp.crew->size > 1 && products >= bp.shared_work;
            update job{&bp, &p, w.panels[store].u.get(), from, own_next, k1, next.first, &w.panels[1 - store],
                       &wires[1 - store], wires, {}, shared_from,
                       column_deal(shared_from, end, shared ? bp.crew->size : 1)};
            if (shared)
                run_job(bp.crew, {update_member, &job});
            else
                update_member(&job, 0, 1);
            if (bp.counts)
                bp.counts->multiply_adds += products;
            if (own_next) {
                after = job.next;
                factored = true;
            }
        }
        for (std::size_t k = k0; k < k1; ++k)
            done += column_work(n, k);
        if (bp.progress.report)
            bp.progress.report(bp.progress.context, total > 0 ? std::min(1.0, done / total) : 1.0);
        if (!more)
            break;
        store = 1 - store;
        if (own_next && !factored) {
            end_wire(wires[store]);
            after = factor_here(bp, k1, next.first, w.panels[store]);
            send_panel(bp, after, wires[store]);
        } else if (!own_next) {
            after = receive_panel(bp, next.owner, k1, w.panels[store], wires[store]);
        }
        p = after;
        k0 = k1;
    }
    end_wire(wires[0]);
    end_wire(wires[1]);
}

}  // namespace distributed
