#include "mpi/blocked_sweep.h"

#include <cstdint>

#include "householder/blocked/panel_loop.h"
#include "householder/blocked/products.h"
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

// The placement of this process's panels: whole panels dealt round the
// processes, each broadcast by its holder.
struct messages {
    const blocked_part* bp;
    panel_wire wires[2];
};

bool holds_panel(void* context, std::size_t k0, std::size_t& j0)
{
    const held_share& me = *static_cast<messages*>(context)->bp->me;
    const panel_place at = place_of(k0 / PW, me.parts);
    j0 = at.first;
    return at.owner == me.part;
}

std::size_t first_held(void* context, std::size_t k)
{
    const held_share& me = *static_cast<messages*>(context)->bp->me;
    return first_held_from(k, me.part, me.parts, me.tile);
}

void reuse_store(void* context, int s)
{
    end_wire(static_cast<messages*>(context)->wires[s]);
}

void send_panel(void* context, const reflector_set& p, int s)
{
    auto& m = *static_cast<messages*>(context);
    const held_share& me = *m.bp->me;
    panel_wire& wire = m.wires[s];
    wire.header[0] = static_cast<double>(p.rows.count);
    wire.header[1] = p.applies ? 1 : 0;
    wire.header[2] = p.finite ? 1 : 0;
    wire.header[3] = p.limit;
    post(me, me.part, wire, wire.header, 4, MPI_DOUBLE);
    post_body(me, me.part, p, wire);
}

// Panel k0 from the process that holds it, into store s, with U packed
// for the products.  Waited for without spinning: the holder may still be
// factoring it.  What this process last sent from the store is ended
// first.
reflector_set receive_panel(void* context, std::size_t k0, workspace& w, int s)
{
    auto& m = *static_cast<messages*>(context);
    const held_share& me = *m.bp->me;
    panel_wire& wire = m.wires[s];
    panel_store& store = w.panels[s];
    const unsigned root = place_of(k0 / PW, me.parts).owner;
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
        pack_reflectors(m.bp->path, p, store.u.get());
    return p;
}

// The open broadcasts a chance to go on.
void poll_wires(void* context)
{
    auto& m = *static_cast<messages*>(context);
    for (panel_wire& wire : m.wires)
        if (wire.posted) {
            int done = 0;
            MPI_Testall(wire.posted, wire.requests, &done, MPI_STATUSES_IGNORE);
        }
}

}  // namespace

void blocked_sweep(const blocked_part& bp)
{
    const held_share& me = *bp.me;
    workspace& w = *bp.w;
    const householder::blocked::held_columns h{{nullptr, me.a}, me.n, me.n, me.width, bp.extent, me.b, me.b ? 1u : 0u, 1};
    // A scaled by the largest magnitude over every process, b by its
    // holder's (definition.h).
    double largest = survey_held(h, w), everywhere = 0;
    MPI_Allreduce(&largest, &everywhere, 1, MPI_DOUBLE, MPI_MAX, me.comm);
    scale_held(h, w, everywhere);
    MPI_Bcast(&w.b_exponents[0], 1, MPI_INT, static_cast<int>(holder_of(me.n, me.parts, me.tile)), me.comm);

    messages m{&bp, {}};
    const placement place{holds_panel, first_held, reuse_store, send_panel, receive_panel, poll_wires, &m};
    sweep_panels(h, &place, {bp.path, bp.crew, bp.shared_work, &w, bp.progress, bp.counts, nullptr});
    end_wire(m.wires[0]);
    end_wire(m.wires[1]);
}

}  // namespace distributed
