// The figures a model of hsolve_mpi on a cluster needs, measured here and
// printed as CSV (bench/cluster_model.py reads them):
//
//   mpirun -np 2 --bind-to none mpi_bench [--order M] > figures.csv
//
//   product_gflops   the rate of one core's product H T over c columns
//                    (depth and rows M), as a process holding c columns of
//                    the trailing block runs it: H generated from v and the
//                    columns packed as it goes, everything a process does
//                    for a column besides finding or receiving v
//   barrier_us       the one meeting of a team of two threads that a shared
//                    column costs
//   bcast_us         broadcasting the reflection of a column of m entries
//                    from one process to all (a header of 4 doubles, then
//                    2 m doubles), on the processes of this run
//
// and for the blocked method (--method=blocked), with panels of 128
// reflections:
//
//   panel_factor_us_row  factoring one panel of `count` rows (the copy of
//                    its columns into the panel's buffer, its blocks'
//                    reflections and products, U packed, G and T), in
//                    microseconds a row
//   panel_update_gflops  one core's rate of applying a factored panel of M
//                    rows to c columns (W = U'C, W' = T'W, C = C - U W'),
//                    counting 4 M 128 flops a column
//   panel_reflect_us_row  the part of factoring a panel of `count` rows
//                    made a column at a time: each of its four blocks'
//                    columns copied and their reflections made and applied
//                    within the block (block b over count - 32 b rows), in
//                    microseconds a row; the rest of panel_factor_us_row is
//                    products over the rows (a block applied to the panel,
//                    U packed, G) and T
//   panel_t_us       forming a panel's T from its G and tau (128 x 128),
//                    the one part of its factoring that does not grow with
//                    its rows, in microseconds
//
// Only process 0 prints; the compute figures are taken on process 0 while
// the others wait.  --bind-to none lets process 0's two threads run on two
// cores (mpirun binds each process to one core by default).

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/form_t.h"
#include "householder/blocked/products.h"
#include "householder/product.h"
#include "householder/team.h"

using namespace householder;

namespace {

const char usage[] =
    "usage: mpirun -np P --bind-to none mpi_bench [--order M]\n"
    "\n"
    "Prints as CSV (quantity,parameter,value) what a model of hsolve_mpi on a\n"
    "cluster needs: one core's rate of the product H T over c columns (H\n"
    "generated from v as it goes), a team's meeting, and the broadcast of a\n"
    "column's reflection of m entries among the P processes of this run; and for\n"
    "the blocked method, the time of factoring a panel of 128 columns, a row\n"
    "(all of it, and its blocks' own reflections), of forming its T, and one\n"
    "core's rate of applying it to c columns of M rows.\n"
    "\n"
    "  --order M   rows and depth of the products timed, rows of the panel applied\n"
    "              (default 2000; 200 to 8000)\n"
    "  --help      print this text\n";

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

double median(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    return x[x.size() / 2];
}

// Median seconds of fn() over runs lasting about a quarter of a second.
template <class Fn>
double time_of(Fn fn)
{
    fn();
    std::vector<double> t;
    const auto start = clock_type::now();
    do {
        const auto t0 = clock_type::now();
        fn();
        t.push_back(seconds_since(t0));
    } while (t.size() < 3 || (seconds_since(start) < 0.25 && t.size() < 1000));
    return median(t);
}

void compute_figures(std::size_t m)
{
    const kernel_path path = best_kernel_path();
    std::vector<double> c(m * 768), v(m), pack(pack_doubles(path, std::max<std::size_t>(m, 768)));
    // A unit vector: its reflection keeps the block's entries in range
    // however often it is applied.
    double norm2 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        v[i] = 1.0 / static_cast<double>(i + 2);
        norm2 += v[i] * v[i];
    }
    for (double& x : v)
        x /= std::sqrt(norm2);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<double>(i % 97) / 97.0;

    for (std::size_t cols : {6, 12, 24, 48, 96, 192, 384, 768}) {
        const view cv{{nullptr, c.data()}, cols, 0, 0};
        const double s = time_of([&] {
            reflect_columns(path, m, cols, cv, v.data(), std::numeric_limits<double>::infinity(), pack.data());
        });
        const double flops = 2.0 * static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(cols);
        std::printf("product_gflops,%zu,%.3f\n", cols, flops / s / 1e9);
    }

    team crew;
    if (start_team(crew, 2)) {
        const team_job nothing{[](void*, unsigned, unsigned) {}, nullptr};
        const double round = time_of([&] {
            for (int i = 0; i < 100; ++i)
                run_job(&crew, nothing);
        });
        std::printf("barrier_us,2,%.3f\n", round / 100 * 1e6);  // a shared column's one meeting
    }
}

// The blocked method's panel: factored over `count` rows, and applied.
void blocked_figures(kernel_path path, std::size_t m)
{
    using namespace householder::blocked;
    const std::size_t W = panel_width, most = std::max<std::size_t>(m, 16000), widest = 1024;
    std::vector<std::size_t> rows(most), chunk_starts(most + 1), block_chunks(most + 1);
    for (std::size_t i = 0; i < most; ++i)
        rows[i] = i;
    std::vector<double> columns(most * W), p(most * W), tau(W), t(W * W), g(W * W);
    std::vector<double> u(u_doubles(path, most, W)), block_u(u_doubles(path, most, block_width));
    std::vector<double> work(work_doubles(path, most));
    for (std::size_t i = 0; i < columns.size(); ++i)
        columns[i] = static_cast<double>((i * 7919) % 1999) / 1999.0 - 0.5;
    reflector_set pn;
    pn.nb = W;
    pn.columns = p.data();
    pn.tau = tau.data();
    pn.t = t.data();
    pn.chunk_starts = chunk_starts.data();
    const auto factor = [&](std::size_t count) {
        pn.rows = index_set(rows.data(), count);
        pn.chunks = chunk_boundaries(pn.rows, chunk_starts.data());
        std::copy(columns.begin(), columns.begin() + static_cast<long>(count * W), p.begin());
        factor_panel(path, pn, {u.data(), block_u.data(), block_chunks.data(), g.data(), work.data()});
    };
    const std::size_t counts[] = {128, 256, 512, 1000, 2000, 4000, 16000};
    for (std::size_t count : counts) {
        const double s = time_of([&] { factor(count); });
        std::printf("panel_factor_us_row,%zu,%.5f\n", count, s / static_cast<double>(count) * 1e6);
    }
    // The blocks' own reflections, each block on fresh columns: the work
    // between the reductions of a column's sums when a panel's rows are
    // shared among processes.
    for (std::size_t count : counts) {
        const double s = time_of([&] {
            for (std::size_t b0 = 0; b0 < W; b0 += block_width) {
                reflector_set block;
                block.k0 = b0;
                block.nb = block_width;
                block.rows = index_set(rows.data() + b0, count - b0);
                block.columns = p.data() + b0 * W + b0;
                block.tau = tau.data() + b0;
                block.t = t.data() + b0 * W + b0;
                for (std::size_t q = b0; q < count; ++q)
                    std::copy_n(columns.data() + q * W + b0, block_width, p.data() + q * W + b0);
                reflect_block(path, block, work.data());
            }
        });
        std::printf("panel_reflect_us_row,%zu,%.5f\n", count, s / static_cast<double>(count) * 1e6);
    }
    factor(1000);
    std::vector<double> scratch(W * W);
    const double t_seconds = time_of([&] { form_t(pn, g.data(), W, true, scratch.data()); });
    std::printf("panel_t_us,%zu,%.3f\n", W, t_seconds * 1e6);

    // Q is orthogonal: the columns keep their size however often it is
    // applied.
    // Rows of C a little longer than the columns applied, as in A, where
    // rows of a power of two doubles would meet in the same cache sets.
    factor(m);
    const std::size_t ld = widest + 8;
    std::vector<double> c(m * ld);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = static_cast<double>(i % 89) / 89.0;
    for (std::size_t cols : {8, 16, 32, 64, 128, 256, 512, 1024}) {
        const view cv{{nullptr, c.data()}, ld, 0, 0};
        const double s = time_of([&] { apply_set(path, pn, u.data(), cv, pn.rows, cols, work.data()); });
        const double flops = 4.0 * static_cast<double>(m) * static_cast<double>(W) * static_cast<double>(cols);
        std::printf("panel_update_gflops,%zu,%.3f\n", cols, flops / s / 1e9);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    MPI_Init(&argc, &argv);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);

    long order = 2000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            if (rank == 0)
                std::fputs(usage, stdout);
            MPI_Finalize();
            return 0;
        }
        if (arg != "--order" || i + 1 >= argc || !bench_arguments::whole_number(argv[i + 1], 200, 8000, order)) {
            if (rank == 0) {
                std::fprintf(stderr, "mpi_bench: argument refused: '%s'\n", arg.c_str());
                std::fputs(usage, stderr);
            }
            MPI_Finalize();
            return 2;
        }
        ++i;
    }

    // The others wait without spinning meanwhile, so that process 0's
    // threads have the cores to themselves (run with --bind-to none).
    MPI_Request done;
    if (rank == 0) {
        std::printf("quantity,parameter,value\n");
        std::printf("processes,,%d\n", ranks);
        compute_figures(static_cast<std::size_t>(order));
        blocked_figures(best_kernel_path(), static_cast<std::size_t>(order));
        std::fflush(stdout);
        MPI_Ibarrier(MPI_COMM_WORLD, &done);
        MPI_Wait(&done, MPI_STATUS_IGNORE);
    } else {
        MPI_Ibarrier(MPI_COMM_WORLD, &done);
        for (int finished = 0; !finished;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            MPI_Test(&done, &finished, MPI_STATUS_IGNORE);
        }
    }

    std::vector<double> wire(2 * 20000 + 4);
    for (std::size_t m : {10, 100, 300, 1000, 3000, 10000, 20000}) {
        std::vector<double> t;
        for (int r = 0; r < 200; ++r) {
            MPI_Barrier(MPI_COMM_WORLD);
            const auto t0 = clock_type::now();
            MPI_Bcast(wire.data(), 4, MPI_DOUBLE, 0, MPI_COMM_WORLD);
            MPI_Bcast(wire.data() + 4, static_cast<int>(2 * m), MPI_DOUBLE, 0, MPI_COMM_WORLD);
            // Done when the last process has it: the slowest of them.
            double mine = seconds_since(t0), slowest = 0;
            MPI_Reduce(&mine, &slowest, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);
            t.push_back(slowest);
        }
        if (rank == 0)
            std::printf("bcast_us,%zu,%.3f\n", m, median(t) * 1e6);
    }
    MPI_Finalize();
    return 0;
}
