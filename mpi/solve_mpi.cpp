#include "mpi/solve_mpi.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "householder/solve.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/blocked/definition.h"
#include "mpi/blocked_sweep.h"
#include "mpi/exchange.h"
#include "mpi/idle_wait.h"
#include "mpi/layout.h"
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
} run;

// What process 0 tells the others before each solve, or when they may go.
// The others may wait long for it (while process 0 reads the order, or
// waits at a prompt), so it is a non-blocking broadcast, which they wait
// for without spinning; process 0 sends it at once.
struct command {
    std::uint64_t solve;  // 0: dismissed
    std::uint64_t order;
    std::uint64_t method;  // 1: blocked
};

void broadcast_command(command& c)
{
    MPI_Request request;
    MPI_Ibcast(&c, 3, MPI_UINT64_T, 0, run.comm, &request);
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

// What one process holds for a solve of order n: its columns of A
// (n x width), the sweep's vectors (b among them, used where b is held and
// on process 0), and buffers for the messages; on process 0 the diagonal
// of R too.  No process holds H, T or R whole.
struct rank_storage {
    std::size_t width = 0, widest = 0;  // my columns; the most any process holds
    std::unique_ptr<std::size_t[]> columns;
    std::unique_ptr<double[]> a, wire, rows, packed, diagonal;
    std::unique_ptr<MPI_Request[]> sends;
    householder::vectors vec;
};

// The columns a method deals out together: tiles of tile_columns for the
// default, whole panels for the blocked method.
std::size_t tile_of(householder::solve_method method)
{
    return method == householder::solve_method::blocked ? householder::blocked::panel_width : tile_columns;
}

bool allocate(rank_storage& r, std::size_t n, householder::kernel_path path, unsigned members,
              householder::solve_method method)
{
    const std::size_t tile = tile_of(method);
    using householder::allocate_array;
    using householder::allocate_doubles;
    using householder::size_fits;
    r.width = held_count(n, run.rank, run.ranks, tile);
    for (unsigned p = 0; p < run.ranks; ++p)
        r.widest = std::max(r.widest, held_count(n, p, run.ranks, tile));
    const std::size_t widest = std::max<std::size_t>(r.widest, 1);  // b's batch, at least
    const std::size_t batch = batch_rows(n);
    // Counts of doubles that make one array each; the allocations check
    // their bytes.
    if (!size_fits(n, r.width) || !size_fits(2 * batch, n + 1) || !size_fits(batch, widest))
        return false;
    r.columns = allocate_array<std::size_t>(r.width);
    r.a = allocate_doubles(n * r.width);
    r.wire = allocate_doubles(2 * n);
    const bool root = run.rank == 0;
    if (root) {
        r.rows = allocate_doubles(batch * (n + 1));
        r.sends = allocate_array<MPI_Request>(4 * run.ranks);
        r.diagonal = allocate_doubles(n);
    }
    // Process 0 deals out two batches of rows at a time, and reads R a
    // batch at a time; the others send one.
    r.packed = allocate_doubles(root ? std::max(2 * batch * (n + 1), batch * widest) : batch * widest);
    if (!r.columns || !r.a || !r.wire || (root && (!r.rows || !r.sends || !r.diagonal)) || !r.packed ||
        !householder::allocate_vectors(r.vec, n, path, members, method))
        return false;
    held_columns(n, run.rank, run.ranks, tile, r.columns.get());
    return true;
}

// Why the storage of a solve of order n could not be obtained: what the
// process with the most columns (`widest` of them) needs for them, "order
// 40000 needs 6.4 GB in each of 2 processes".
std::string storage_reason(std::size_t n, std::size_t widest)
{
    const long double bytes = static_cast<long double>(sizeof(double)) * n * widest;
    if (!householder::amount_nameable(bytes))
        return householder::storage_reason(n);
    return "order " + std::to_string(n) + " needs " + householder::amount_text(bytes) + " in each of " +
           std::to_string(run.ranks) + (run.ranks == 1 ? " process" : " processes");
}

// This process's part of a solve of order n: on process 0 with the system
// file to read, the solution file and the notes, elsewhere with none.
int take_part(std::size_t n, householder::solve_method method, sysfile::scanner* in, std::FILE* out,
              solve_notes* notes)
{
    const bool root = run.rank == 0;
    const householder::kernel_path path = householder::best_kernel_path();
    const unsigned members = householder::team_size(n, run.threads, path);

    const std::size_t tile = tile_of(method);
    rank_storage r;
    if (!everywhere(allocate(r, n, path, members, method)))
        return solve_failed(notes, storage_reason(n, r.widest));
    double* b = holds_b(n, run.rank, run.ranks, tile) ? r.vec.b.get() : nullptr;
    const held_share me{run.comm, run.rank, run.ranks, n, r.width, r.columns.get(), r.a.get(), b, tile};
    if (root) {
        sysfile::read_failure failure;
        if (!read_and_deal(*in, me, r.rows.get(), r.packed.get(), r.sends.get(), &failure))
            return solve_failed(notes, sysfile::read_reason(failure, n, 0));
    } else if (!receive_equations(me)) {
        return -1;
    }
    householder::team crew;
    if (!everywhere(householder::start_team(crew, members)))
        return solve_failed(notes, householder::team_reason(members));

    const householder::progress_hook progress =
        root && notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{};
    // Every process counts its multiply-adds, for the report's rate.
    householder::sweep_counts counts;
    solve_record* record = root && notes ? notes->record : nullptr;
    const auto start = std::chrono::steady_clock::now();
    int x_exponent = 0;
    if (method == householder::solve_method::blocked) {
        blocked_sweep({&me, path, &crew, householder::default_shared_work, &r.vec.blocked, r.vec.extent.get(),
                       progress, &counts});
        x_exponent = r.vec.blocked.b_exponents[0] - r.vec.blocked.a_exponent;
    } else {
        exchange_context exchange{run.comm, run.ranks, r.wire.get(), n};
        householder::system_storage s = householder::make_storage(
            n, {nullptr, r.a.get()}, {nullptr, nullptr}, {nullptr, nullptr}, r.vec, path, progress, &crew);
        s.width = r.width;
        s.columns = r.columns.get();
        s.b = b;
        s.exchange = {share_reflection, &exchange};
        s.counts = &counts;
        householder::triangularise(s);
    }
    double work = counts.multiply_adds, all_work = 0;
    MPI_Reduce(&work, &all_work, 1, MPI_DOUBLE, MPI_SUM, 0, run.comm);
    gather_diagonal_and_b(me, r.diagonal.get(), r.vec.b.get(), r.vec.w.get());
    if (!root) {
        serve_rows(me, r.packed.get());
        return 1;
    }
    const auto swept = std::chrono::steady_clock::now();
    if (record) {
        householder::record_sweep(*record, counts, seconds_since(start), crew.size);
        record->multiply_adds = all_work;
        record->processes = run.ranks;
        record->method = method;
    }

    // R is read a batch of rows at a time (bringing them together counts
    // as writing).
    row_batches batches{&me, r.diagonal.get(), r.rows.get(), r.packed.get()};
    const int status = householder::finish_and_write(out, batched_triangle(batches), r.vec.b.get(),
                                                     r.vec.cancellations.get(), record, swept,
                                                     notes ? notes->digits : sysfile::default_digits, x_exponent);
    end_rows(me);
    if (status < 0)
        return solve_failed(notes, storage_reason(n, r.widest));
    return 1;
}

}  // namespace

void join(MPI_Comm comm, unsigned rank, unsigned ranks, unsigned threads)
{
    run = {comm, rank, ranks, threads};
}

int solve_on_root(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    std::string reason;
    if (!householder::read_order(system, n, reason))
        return solve_failed(notes, std::move(reason));
    record_order(notes, n);
    const householder::solve_method method = notes ? notes->method : householder::solve_method::explicit_matrix;
    command c{1, n, method == householder::solve_method::blocked ? 1u : 0u};
    broadcast_command(c);
    return take_part(n, method, &system, out, notes);
}

void serve()
{
    for (;;) {
        command c{};
        broadcast_command(c);
        if (!c.solve)
            return;
        take_part(static_cast<std::size_t>(c.order),
                  c.method ? householder::solve_method::blocked : householder::solve_method::explicit_matrix, nullptr,
                  nullptr, nullptr);
    }
}

void dismiss()
{
    command c{0, 0, 0};
    broadcast_command(c);
}

}  // namespace distributed
