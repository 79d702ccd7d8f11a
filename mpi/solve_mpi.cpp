#include "mpi/solve_mpi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "driver/solve_files.h"
#include "householder/allocation.h"
#include "householder/sweep.h"
#include "householder/blocked/definition.h"
#include "plan/finish.h"
#include "plan/plan.h"
#include "plan/words.h"
#include "mpi/blocked_sweep.h"
#include "mpi/exchange.h"
#include "mpi/idle_wait.h"
#include "mpi/layout.h"
#include "mpi/share_read.h"
#include "mpi/transfer.h"
#include "mpi/triangle.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

namespace distributed {

namespace {

struct place_in_run {
    MPI_Comm comm = MPI_COMM_NULL;
    unsigned rank = 0, ranks = 1;
    unsigned threads = 1;
    grid_shape grid{0, 0};  // the blocked method's, as asked for; 0 x 0: near_square
} run;

// What process 0 tells the others before each solve, or when they may go.
// The others may wait long for it (while process 0 reads the order, or
// waits at a prompt), so it is a non-blocking broadcast, which they wait
// for without spinning; process 0 sends it at once.
struct command {
    std::uint64_t solve;  // 0: dismissed
    std::uint64_t order;
    std::uint64_t method;  // 1: blocked
    std::uint64_t estimate;  // 1: the condition estimate is asked for
};

void broadcast_command(command& c)
{
    MPI_Request request;
    MPI_Ibcast(&c, 4, MPI_UINT64_T, 0, run.comm, &request);
    if (run.rank == 0)
        MPI_Wait(&request, MPI_STATUS_IGNORE);
    else
        wait_idle(request, MPI_STATUS_IGNORE);
}

// Whether `ok` holds on every process.
bool everywhere(bool ok)
{
    int mine = ok ? 1 : 0, all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, run.comm);
    return all == 1;
}

// What one process holds for a solve of order n besides its plan: its
// columns of A (n x width), buffers for the messages, and R's diagonal;
// where its blocks of R's rows do not fit in A once A is done with, room
// for them.  No process holds H, T or R whole.
struct rank_storage {
    std::size_t width = 0, widest = 0;  // my columns; the most any process holds
    std::size_t local_rows = 0, most_rows = 0;  // my rows; the most any process holds
    std::unique_ptr<std::size_t[]> columns;
    std::unique_ptr<double[]> a, wire, rows, packed, diagonal, beyond;
    std::unique_ptr<double*[]> row_at;  // on a grid of more than one process row
    std::unique_ptr<MPI_Request[]> sends;
    std::unique_ptr<unsigned[]> row_holders;  // of each block of R's rows (triangle.h)
};

// The columns a method deals out together: tiles of tile_columns for the
// default, whole panels for the blocked method.
std::size_t tile_of(householder::solve_method method)
{
    return method == householder::solve_method::blocked ? householder::blocked::panel_width : tile_columns;
}

// The grid of a solve by `method`: the default method's is one row of
// processes; the blocked method's as asked for, or near square.
grid_shape grid_of(householder::solve_method method)
{
    if (method != householder::solve_method::blocked)
        return {1, run.ranks};
    return run.grid.rows ? run.grid : near_square(run.ranks);
}

bool allocate(rank_storage& r, std::size_t n, householder::solve_method method, grid_shape grid)
{
    const std::size_t tile = tile_of(method);
    using householder::allocate_array;
    using householder::allocate_doubles;
    using householder::size_fits;
    const unsigned row = run.rank / grid.cols, col = run.rank % grid.cols;
    r.width = held_count(n, col, grid.cols, tile);
    r.local_rows = held_row_count(n, row, grid.rows);
    for (unsigned c = 0; c < grid.cols; ++c)
        r.widest = std::max(r.widest, held_count(n, c, grid.cols, tile));
    for (unsigned q = 0; q < grid.rows; ++q)
        r.most_rows = std::max(r.most_rows, held_row_count(n, q, grid.rows));
    const std::size_t widest = std::max<std::size_t>(r.widest, 1);  // b's batch, at least
    const std::size_t batch = batch_rows(n);
    // Counts of doubles that make one array each; the allocations check
    // their bytes.
    if (!size_fits(r.local_rows, r.width) || !size_fits(2 * batch, n + 1) || !size_fits(row_block, widest))
        return false;
    r.columns = allocate_array<std::size_t>(r.width);
    r.a = allocate_doubles(r.local_rows * r.width);
    r.wire = allocate_doubles(2 * n);
    r.diagonal = allocate_doubles(n);
    r.row_holders = allocate_array<unsigned>((n + row_block - 1) / row_block);
    if (!r.row_holders || !r.a)
        return false;
    if (grid.rows > 1) {
        r.row_at = allocate_array<double*>(n);
        if (!r.row_at)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            r.row_at[i] = holds_row(i, row, grid.rows) ? r.a.get() + local_row(i, grid.rows) * r.width : nullptr;
    }
    deal_row_blocks(n, grid, tile, r.row_holders.get());
    if (const std::size_t beyond = rows_beyond_share(n, run.rank, grid, tile, r.row_holders.get());
        beyond > 0 && !(r.beyond = allocate_doubles(beyond)))
        return false;
    const bool root = run.rank == 0;
    if (root) {
        r.rows = allocate_doubles(batch * (n + 1));
        r.sends = allocate_array<MPI_Request>(4 * run.ranks);
    }
    // Process 0 deals out two batches of rows at a time; every process
    // takes a block of R's rows from each other one at a time.
    r.packed = allocate_doubles(root ? std::max(2 * batch * (n + 1), row_block * widest) : row_block * widest);
    if (!r.columns || !r.a || !r.wire || !r.diagonal || (root && (!r.rows || !r.sends)) || !r.packed)
        return false;
    held_columns(n, col, grid.cols, tile, r.columns.get());
    return true;
}

// Whether every entry of A and b this process holds is finite.
bool finite_share(const held_share& me)
{
    constexpr double top = std::numeric_limits<double>::max();
    bool finite = true;
    for (std::size_t e = 0; e < me.local_rows * me.width; ++e)
        finite &= std::fabs(me.a[e]) <= top;
    for (std::size_t i = 0; me.b && i < me.n; ++i)
        finite &= std::fabs(me.b[i]) <= top;
    return finite;
}

// The communicators of a process row and of a process column, freed when
// the solve is done.
struct grid_comms {
    MPI_Comm row = MPI_COMM_NULL, col = MPI_COMM_NULL;
    grid_comms(grid_shape grid)
    {
        if (grid.rows == 1)
            return;
        const int r = static_cast<int>(run.rank / grid.cols), c = static_cast<int>(run.rank % grid.cols);
        MPI_Comm_split(run.comm, r, c, &row);
        MPI_Comm_split(run.comm, c, r, &col);
    }
    ~grid_comms()
    {
        if (row != MPI_COMM_NULL)
            MPI_Comm_free(&row);
        if (col != MPI_COMM_NULL)
            MPI_Comm_free(&col);
    }
    grid_comms(const grid_comms&) = delete;
    grid_comms& operator=(const grid_comms&) = delete;
};

// Why the storage of a solve of order n could not be obtained: what the
// process with the most rows and columns (`rows` and `widest` of them)
// needs for them, "order 40000 needs 6.4 GB in each of 2 processes".
std::string storage_reason(std::size_t n, std::size_t rows, std::size_t widest)
{
    const long double bytes = static_cast<long double>(sizeof(double)) * rows * widest;
    if (!plan::amount_nameable(bytes))
        return plan::storage_reason(n, plan::matrix_bytes(n, householder::solve_method::explicit_matrix));
    return "order " + std::to_string(n) + " needs " + plan::amount_text(bytes) + " in each of " +
           std::to_string(run.ranks) + (run.ranks == 1 ? " process" : " processes");
}

// This process's part of a solve of order n: on process 0 with the system
// file to read, the solution file and the notes, elsewhere with none.
int take_part(std::size_t n, householder::solve_method method, bool estimate, sysfile::scanner* in, std::FILE* out,
              solve_notes* notes)
{
    const bool root = run.rank == 0;
    plan::request asked = program_request(n, notes);
    asked.method = method;
    asked.estimate = estimate;
    asked.threads = run.threads;
    plan::solve_plan p;
    plan::settle(p, asked);

    const std::size_t tile = tile_of(method);
    const grid_shape grid = grid_of(method);
    const grid_comms comms(grid);
    rank_storage r;
    const bool held = allocate(r, n, method, grid);
    const plan::obtained o = held ? plan::obtain(p) : plan::obtained::no_storage;
    if (!everywhere(o != plan::obtained::no_storage))
        return solve_failed(notes, storage_reason(n, r.most_rows, r.widest));
    if (!everywhere(o == plan::obtained::all))
        return solve_failed(notes, plan::team_reason(p.members));
    const unsigned row = run.rank / grid.cols, col = run.rank % grid.cols;
    double* b = holds_b(n, col, grid.cols, tile) ? p.b.get() : nullptr;
    if (b)
        std::fill_n(b, n, 0.0);  // the rows held elsewhere stay +0.0
    const held_share me{run.comm,      run.rank, run.ranks,   n,         r.width,  r.columns.get(),
                        r.a.get(),     b,        tile,        grid,      row,      col,
                        r.local_rows,  comms.row, comms.col,  r.row_at.get()};
    // A regular file is read by every process, each its share; anything
    // else by process 0, which deals the rows out.
    sysfile::read_failure failure;
    const shares_end shared = read_in_shares(in, me, &failure);
    if (shared == shares_end::failed)
        return root ? solve_failed(notes, sysfile::read_reason(failure, n, 0)) : -1;
    if (shared == shares_end::not_shared) {
        if (root) {
            if (!read_and_deal(*in, me, r.rows.get(), r.packed.get(), r.sends.get(), &failure))
                return solve_failed(notes, sysfile::read_reason(failure, n, 0));
        } else if (!receive_equations(me)) {
            return -1;
        }
    }

    const householder::progress_hook progress =
        root && notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{};
    // Every process counts its multiply-adds, for the report's rate.
    householder::sweep_counts counts;
    const auto start = std::chrono::steady_clock::now();
    householder::system_storage s = plan::storage(p, {nullptr, r.a.get()}, progress);
    s.width = r.width;
    s.columns = r.columns.get();
    s.b = b;
    p.record.system_finite = everywhere(grid.rows > 1 ? finite_share(me) : plan::finite_system(s));
    if (method == householder::solve_method::blocked) {
        if (!blocked_sweep({&me, p.path, &p.crew, householder::default_shared_work, &p.blocked, p.extent.get(),
                            progress, &counts}))
            return root ? solve_failed(notes, storage_reason(n, r.most_rows, r.widest)) : -1;
    } else {
        exchange_context exchange{run.comm, run.ranks, r.wire.get(), n};
        s.exchange = {share_reflection, &exchange};
        s.counts = &counts;
        householder::triangularise(s);
    }
    double work = counts.multiply_adds, all_work = 0;
    MPI_Reduce(&work, &all_work, 1, MPI_DOUBLE, MPI_SUM, 0, run.comm);
    gather_diagonal_and_b(me, r.diagonal.get(), p.b.get(), p.w.get());
    const auto swept = std::chrono::steady_clock::now();
    if (root) {
        plan::record_sweep(p.record, counts, seconds_since(start), p.crew.size);
        p.record.multiply_adds = all_work;
        p.record.processes = run.ranks;
        p.record.process_rows = grid.rows;
    }

    // Every process ends the solve alike on the rows of R it holds and the
    // diagonal and reduced b, which all of them have; process 0 writes.
    // Dealing R's rows out counts as writing.
    MPI_Bcast(r.diagonal.get(), static_cast<int>(n), MPI_DOUBLE, 0, run.comm);
    MPI_Bcast(p.b.get(), static_cast<int>(n), MPI_DOUBLE, 0, run.comm);
    spread_triangle t;
    t.me = &me;
    t.holder = r.row_holders.get();
    t.diagonal = r.diagonal.get();
    const householder::triangle_rows triangle = spread_out(me, t, r.beyond.get(), r.packed.get());
    if (root)
        finish_and_write(out, p, triangle, p.b.get(), 1, notes, swept);
    else if (!plan::finish(p, triangle))
        plan::solve_column(p, triangle, p.b.get(), 1, 0, p.x.get());
    return 1;
}

}  // namespace

void join(MPI_Comm comm, unsigned rank, unsigned ranks, unsigned threads, grid_shape grid)
{
    run = {comm, rank, ranks, threads, grid};
}

int solve_on_root(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    if (!read_order(system, n, notes))
        return -1;
    const householder::solve_method method = notes ? notes->method : householder::solve_method::explicit_matrix;
    const bool estimate = program_request(n, notes).estimate;
    command c{1, n, method == householder::solve_method::blocked ? 1u : 0u, estimate ? 1u : 0u};
    broadcast_command(c);
    return take_part(n, method, estimate, &system, out, notes);
}

void serve()
{
    for (;;) {
        command c{};
        broadcast_command(c);
        if (!c.solve)
            return;
        take_part(static_cast<std::size_t>(c.order),
                  c.method ? householder::solve_method::blocked : householder::solve_method::explicit_matrix,
                  c.estimate != 0, nullptr, nullptr, nullptr);
    }
}

void dismiss()
{
    command c{0, 0, 0, 0};
    broadcast_command(c);
}

}  // namespace distributed
