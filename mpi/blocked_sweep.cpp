#include "mpi/blocked_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "householder/allocation.h"
#include "householder/blocked/apply_shared.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/panel_loop.h"
#include "householder/blocked/products.h"
#include "mpi/idle_wait.h"
#include "mpi/layout.h"

namespace distributed {

namespace {

using namespace householder;
using namespace householder::blocked;

constexpr std::size_t PW = panel_width;

// This process's columns as the panel loop sees them (layout.h has a
// function of that name).
using held_part = householder::blocked::held_columns;

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "a panel's rows go as 64-bit integers");

// Where panel t is held: its process, and its first column there.
struct panel_place {
    unsigned owner;
    std::size_t first;
};

// Panel t lies in process column t mod cols.  On a grid of one row its
// holder, the process that factors and broadcasts it, is that column's
// process, whose rank is the column's; on more rows every process of the
// column factors it together and sends it along its process row (rank in
// the row: the column).
panel_place place_of(std::size_t t, unsigned cols)
{
    return {static_cast<unsigned>(t % cols), t / cols * PW};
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
    // On a grid: the rows of P that this process row holds, as one datatype.
    MPI_Datatype held_rows = MPI_DATATYPE_NULL;
};

void end_wire(panel_wire& wire)
{
    MPI_Waitall(wire.posted, wire.requests, MPI_STATUSES_IGNORE);
    wire.posted = 0;
    if (wire.held_rows != MPI_DATATYPE_NULL)
        MPI_Type_free(&wire.held_rows);
}

void post_in(MPI_Comm comm, unsigned root, panel_wire& wire, void* data, std::size_t count, MPI_Datatype type)
{
    MPI_Ibcast(data, static_cast<int>(count), type, static_cast<int>(root), comm, &wire.requests[wire.posted++]);
}

void post(const held_share& me, unsigned root, panel_wire& wire, void* data, std::size_t count,
          MPI_Datatype type)
{
    post_in(me.comm, root, wire, data, count, type);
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

// What panel p is, into the wire's header and its broadcast from root
// posted in comm.
void post_header(MPI_Comm comm, unsigned root, const reflector_set& p, panel_wire& wire)
{
    wire.header[0] = static_cast<double>(p.rows.count);
    wire.header[1] = p.applies ? 1 : 0;
    wire.header[2] = p.finite ? 1 : 0;
    wire.header[3] = p.limit;
    post_in(comm, root, wire, wire.header, 4, MPI_DOUBLE);
}

// Panel k0 of order n in store, as far as its header from root in comm
// tells, waited for without spinning (the holder may still be factoring
// it); what this process last sent from the store is ended first.
reflector_set receive_header(MPI_Comm comm, unsigned root, panel_wire& wire, panel_store& store, std::size_t n,
                             std::size_t k0)
{
    end_wire(wire);
    reflector_set p = stored_panel(store, n, k0);
    post_in(comm, root, wire, wire.header, 4, MPI_DOUBLE);
    wait_idle(wire.requests[0], MPI_STATUS_IGNORE);
    wire.posted = 0;
    p.rows = index_set(store.rows.get(), static_cast<std::size_t>(wire.header[0]));
    p.applies = wire.header[1] != 0;
    p.finite = wire.header[2] != 0;
    p.limit = wire.header[3];
    return p;
}

// The placement of this process's panels: whole panels dealt round the
// process columns, each broadcast by its holder.  On a grid of more than
// one process row, what its process column shares: the buffers of a
// panel's factoring and of the products (apply_shared.h), and the runs of
// P's rows that its process row holds, sent along the row.
struct messages {
    const blocked_part* bp = nullptr;
    panel_wire wires[2];
    row_sharing share{};
    std::unique_ptr<double[]> partials, gathered, up, column;
    std::unique_ptr<std::size_t[]> positions, rows, tally, mine, column_rows;
    std::unique_ptr<int[]> counts, displacements, run_starts, run_lengths;
};

bool holds_panel(void* context, std::size_t k0, std::size_t& j0)
{
    const held_share& me = *static_cast<messages*>(context)->bp->me;
    const panel_place at = place_of(k0 / PW, me.grid.cols);
    j0 = at.first;
    return at.owner == me.col;
}

std::size_t first_held(void* context, std::size_t k)
{
    const held_share& me = *static_cast<messages*>(context)->bp->me;
    return first_held_from(k, me.col, me.grid.cols, me.tile);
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
    post_header(me.comm, me.part, p, wire);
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
    const unsigned root = place_of(k0 / PW, me.grid.cols).owner;
    reflector_set p = receive_header(me.comm, root, wire, store, me.n, k0);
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

// The process column's counts (`counts`, one for each process row, times
// `scale`) as MPI takes them, with their displacements; their sum.
std::size_t column_counts(messages& m, const std::size_t* counts, std::size_t scale)
{
    std::size_t total = 0;
    for (unsigned r = 0; r < m.bp->me->grid.rows; ++r) {
        m.counts[r] = static_cast<int>(counts[r] * scale);
        m.displacements[r] = static_cast<int>(total);
        total += counts[r] * scale;
    }
    return total;
}

// apply_shared.h's hook: along the process column, waited for as a
// column's reflection is (idle_wait.h), so that a process whose partner
// has lost its processor gives its own up.
void gather_column(void* context, const double* mine, std::size_t count, const std::size_t* counts, double* all)
{
    auto& m = *static_cast<messages*>(context);
    column_counts(m, counts, 1);
    MPI_Request request;
    MPI_Iallgatherv(mine, static_cast<int>(count), MPI_DOUBLE, all, m.counts.get(), m.displacements.get(),
                    MPI_DOUBLE, m.bp->me->col_comm, &request);
    wait_yielding(request);
}

// The rows of P that this process holds, runs of whole chunks, as one
// datatype of P's rows; into wire.held_rows, freed when the wire ends.
void describe_held_rows(messages& m, const reflector_set& p, panel_wire& wire)
{
    const held_share& me = *m.bp->me;
    int runs = 0;
    for (std::size_t k = 0; k < p.chunks; ++k) {
        if (row_holder(p.rows[p.chunk_starts[k]], me.grid.rows) != me.row)
            continue;
        m.run_starts[runs] = static_cast<int>(p.chunk_starts[k] * PW);
        m.run_lengths[runs++] = static_cast<int>((p.chunk_starts[k + 1] - p.chunk_starts[k]) * PW);
    }
    MPI_Type_indexed(runs, m.run_lengths.get(), m.run_starts.get(), MPI_DOUBLE, &wire.held_rows);
    MPI_Type_commit(&wire.held_rows);
}

// A panel along the process row from its process column (root): what it
// is, tau and, when it applies, its rows, this process row's rows of P
// and T (the products of a grid read P's rows where they are held alone).
void post_in_row(messages& m, unsigned root, const reflector_set& p, panel_wire& wire)
{
    const held_share& me = *m.bp->me;
    post_in(me.row_comm, root, wire, p.tau, p.nb, MPI_DOUBLE);
    if (!p.applies)
        return;
    post_in(me.row_comm, root, wire, const_cast<std::size_t*>(p.rows.index), p.rows.count, MPI_UINT64_T);
    describe_held_rows(m, p, wire);
    post_in(me.row_comm, root, wire, p.columns, 1, wire.held_rows);
    post_in(me.row_comm, root, wire, p.t, p.nb * PW, MPI_DOUBLE);
}

// Panel k0, held by this process column from column j0, factored by the
// column together: every process learns the panel's rows (each reaches
// the rows it holds), fills its rows of P and factors them with the others
// (factor.h: factor_panel_shared, the chunks' sums gathered along the
// column and added in chunk order), so every bit is one process's; each
// writes its rows back to A and sends the panel along its process row, its
// own rows of P with it.
reflector_set factor_in_column(void* context, const held_part& h, std::size_t k0, std::size_t j0,
                               workspace& w, int s)
{
    auto& m = *static_cast<messages*>(context);
    const held_share& me = *m.bp->me;
    const unsigned rows = me.grid.rows;
    panel_store& store = w.panels[s];
    panel_wire& wire = m.wires[s];
    end_wire(wire);
    const std::size_t nb = std::min(PW, me.n - k0);
    const std::size_t mine =
        reached_rows(h.a, h.width, h.rows, h.extent, k0, j0, nb, m.mine.get(), h.row_parts, h.row_part);
    // Every process's rows, in row order.
    const int my_count = static_cast<int>(mine);
    MPI_Request request;
    MPI_Iallgather(&my_count, 1, MPI_INT, m.counts.get(), 1, MPI_INT, me.col_comm, &request);
    wait_yielding(request);
    std::size_t* counts = m.column_rows.get();  // the share's tally is the factoring's
    for (unsigned r = 0; r < rows; ++r)
        counts[r] = static_cast<std::size_t>(m.counts[r]);
    const std::size_t total = column_counts(m, counts, 1);
    MPI_Iallgatherv(m.mine.get(), my_count, MPI_UINT64_T, store.rows.get(), m.counts.get(),
                    m.displacements.get(), MPI_UINT64_T, me.col_comm, &request);
    wait_yielding(request);
    reflector_set p = stored_panel(store, me.n, k0);
    std::sort(store.rows.get(), store.rows.get() + total);
    p.rows = index_set(store.rows.get(), total);
    p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
    for (std::size_t q = 0; q < total; ++q)
        if (holds_row(h, p.rows[q]))
            std::memcpy(p.columns + q * PW, row_of(h.a, p.rows[q], h.width) + j0, nb * sizeof(double));
    factor_panel_shared(m.bp->path, p, {store.u.get(), w.block_u.get(), w.block_chunks.get(), w.g.get(), w.work.get()},
                        m.share);
    if (p.applies)
        for (std::size_t q = 0; q < total; ++q)
            if (holds_row(h, p.rows[q]))
                std::memcpy(row_of(h.a, p.rows[q], h.width) + j0, p.columns + q * PW, nb * sizeof(double));
    post_header(me.row_comm, me.col, p, wire);
    post_in_row(m, me.col, p, wire);
    return p;
}

// On a grid: panel k0 from its process column along this process row, into
// store s, with U packed as MR columns over the rows held here (all that
// the grid's products read).
reflector_set receive_in_row(void* context, std::size_t k0, workspace& w, int s)
{
    auto& m = *static_cast<messages*>(context);
    const held_share& me = *m.bp->me;
    panel_wire& wire = m.wires[s];
    panel_store& store = w.panels[s];
    const unsigned root = place_of(k0 / PW, me.grid.cols).owner;
    reflector_set p = receive_header(me.row_comm, root, wire, store, me.n, k0);
    post_in(me.row_comm, root, wire, p.tau, p.nb, MPI_DOUBLE);
    if (p.applies) {
        post_in(me.row_comm, root, wire, store.rows.get(), p.rows.count, MPI_UINT64_T);
        end_wire(wire);
        p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
        describe_held_rows(m, p, wire);
        post_in(me.row_comm, root, wire, p.columns, 1, wire.held_rows);
        post_in(me.row_comm, root, wire, p.t, p.nb * PW, MPI_DOUBLE);
    }
    end_wire(wire);
    if (p.applies)
        pack_held_reflectors(m.bp->path, p, store.u.get(), m.share);
    return p;
}

// How far the rows of p reach from column `from`, over the process column.
std::size_t reach_in_column(void* context, const held_part& h, const reflector_set& p, std::size_t from)
{
    auto& m = *static_cast<messages*>(context);
    std::size_t mine = 0;
    for (std::size_t q = 0; q < p.rows.count; ++q)
        if (holds_row(h, p.rows[q]))
            m.mine[mine++] = p.rows[q];
    const std::uint64_t here = reached_end(h.a, h.width, h.extent, index_set(m.mine.get(), mine), from);
    std::uint64_t end = 0;
    MPI_Request request;
    MPI_Iallreduce(&here, &end, 1, MPI_UINT64_T, MPI_MAX, m.bp->me->col_comm, &request);
    wait_yielding(request);
    for (std::size_t q = 0; q < mine; ++q)
        h.extent[m.mine[q]].end = std::max<std::size_t>(h.extent[m.mine[q]].end, end);
    return end;
}

void apply_in_column(void* context, const reflector_set& p, const double* u, const view& c, std::size_t cols,
                     double* work)
{
    auto& m = *static_cast<messages*>(context);
    apply_set_shared(m.bp->path, p, u, c, p.rows, cols, work, m.share);
}

// The buffers of the process column's steps, for order n; false where
// they cannot be had.
bool allocate_sharing(messages& m, std::size_t n)
{
    const held_share& me = *m.bp->me;
    const unsigned rows = me.grid.rows;
    // The products' and the panel's factoring's, the larger of each.
    const shared_buffer_sizes apply = shared_buffers(m.bp->path, n), factor = team_sharing_buffers(m.bp->path, n);
    const std::size_t partials = std::max(apply.partials, factor.partials);
    // Each process's sums end with its flags.
    m.partials = allocate_doubles(partials + 4);
    m.gathered = allocate_doubles(partials + 4 * rows);
    m.up = allocate_doubles(std::max(apply.up, factor.up));
    m.column = allocate_doubles(std::max(apply.column, factor.column));
    m.positions = allocate_array<std::size_t>(n);
    m.rows = allocate_array<std::size_t>(n);
    m.tally = allocate_array<std::size_t>(4 * rows);
    m.column_rows = allocate_array<std::size_t>(2 * rows);
    m.mine = allocate_array<std::size_t>(n);
    m.counts = allocate_array<int>(rows);
    m.displacements = allocate_array<int>(rows);
    m.run_starts = allocate_array<int>(n / chunk_rows + 2);
    m.run_lengths = allocate_array<int>(n / chunk_rows + 2);
    m.share = {rows, me.row, gather_column, &m, m.partials.get(), m.gathered.get(), m.up.get(),
               m.column.get(), m.positions.get(), m.rows.get(), m.tally.get()};
    return m.partials && m.gathered && m.up && m.column && m.positions && m.rows && m.tally && m.mine &&
           m.counts && m.displacements && m.column_rows && m.run_starts && m.run_lengths;
}

}  // namespace

bool blocked_sweep(const blocked_part& bp)
{
    const held_share& me = *bp.me;
    workspace& w = *bp.w;
    const bool grid = me.grid.rows > 1;
    const matrix_ref a = grid ? matrix_ref{me.row_at, nullptr} : matrix_ref{nullptr, me.a};
    held_part h{a, me.n, me.n, me.width, bp.extent, me.b, me.b ? 1u : 0u, 1};
    h.row_parts = me.grid.rows;
    h.row_part = me.row;
    messages m;
    m.bp = &bp;
    int ready = !grid || allocate_sharing(m, me.n) ? 1 : 0, everywhere_ready = 0;
    MPI_Allreduce(&ready, &everywhere_ready, 1, MPI_INT, MPI_MIN, me.comm);
    if (!everywhere_ready)
        return false;
    // A scaled by the largest magnitude over every process, b by the
    // largest over its process column (definition.h).
    double largest = survey_held(h, w), everywhere = 0;
    MPI_Allreduce(&largest, &everywhere, 1, MPI_DOUBLE, MPI_MAX, me.comm);
    if (grid) {
        held_part without_b = h;
        without_b.b = nullptr;
        scale_held(without_b, w, everywhere);
        if (me.b) {
            // The entries of b that this process does not hold are +0.0.
            double mine = largest_finite(me.b, 1, me.n), column = 0;
            MPI_Allreduce(&mine, &column, 1, MPI_DOUBLE, MPI_MAX, me.col_comm);
            w.b_exponents[0] = scale_exponent(column, me.n);
            if (w.b_exponents[0] > 0)
                for (std::size_t i = 0; i < me.n; ++i)
                    me.b[i] = std::scalbn(me.b[i], -w.b_exponents[0]);
        }
    } else {
        scale_held(h, w, everywhere);
    }
    MPI_Bcast(&w.b_exponents[0], 1, MPI_INT, static_cast<int>(holder_of(me.n, me.grid.cols, me.tile)), me.comm);

    placement place{holds_panel, first_held, reuse_store, send_panel, receive_panel, poll_wires, &m};
    if (grid) {
        place.receive = receive_in_row;
        place.factor = factor_in_column;
        place.reach = reach_in_column;
        place.apply = apply_in_column;
    }
    sweep_panels(h, &place, {bp.path, bp.crew, bp.shared_work, &w, bp.progress, bp.counts, nullptr});
    end_wire(m.wires[0]);
    end_wire(m.wires[1]);
    // Each process of a column made about its share of the products it
    // counted over all of a panel's rows.
    if (grid && bp.counts)
        bp.counts->multiply_adds /= me.grid.rows;
    return true;
}

}  // namespace distributed
