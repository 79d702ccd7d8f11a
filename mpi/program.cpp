// hsolve_mpi: the console driver bound to the solve shared among the
// processes of an MPI run (mpirun -np P hsolve_mpi [OPTION]... [ARGS]).
// Process 0 does all console work and writes the solution file; every
// process reads its share of a system file that is a regular file, and
// takes part in the sweep.  The same arguments, console text, files and exit status as
// hsolve_flat, whatever the number of processes.
#include <mpi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/options.h"
#include "driver/shell_quote.h"
#include "driver/run.h"
#include "driver/solve_system.h"
#include "mpi/solve_mpi.h"

extern const char program_name[] = "hsolve_mpi";
extern const char program_storage[] =
    "hsolve_mpi deals the columns of [A | b] out among the processes of an MPI\n"
    "run, in tiles of 8 columns, each process keeping its columns as one\n"
    "contiguous block.  Each process reads its own share of a system file that\n"
    "is a regular file (process 0 reads a pipe's and deals it out); process 0\n"
    "writes the solution file.  With --method=blocked the processes form a\n"
    "grid of PR rows and PC columns: panels of 128 columns dealt round the\n"
    "process columns, chunks of 256 rows round the process rows, each process\n"
    "keeping its rows of its columns.\n"
    "  --grid=PRxPC   the grid of --method=blocked, PR x PC the number of\n"
    "                 processes; without it the near-square grid, PR <= PC (2\n"
    "                 processes: 1x2, 4: 2x2, 6: 2x3).  The default method\n"
    "                 takes only 1xP, its one row of processes.\n"
    "It writes the same solution file as hsolve_flat for every system file, any\n"
    "number of processes and threads, and every grid.\n";

int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    return distributed::solve_on_root(in, out, notes);
}

namespace {

// --grid=PRxPC: two counts of 1 to 9999 in decimal digits about an x; false
// for anything else.
bool parse_grid(const char* text, distributed::grid_shape& grid)
{
    unsigned value[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        const char* start = text;
        while (*text >= '0' && *text <= '9' && text - start < 4)
            value[part] = value[part] * 10 + static_cast<unsigned>(*text++ - '0');
        if (text == start || value[part] == 0 || *text != (part == 0 ? 'x' : '\0'))
            return false;
        ++text;
    }
    grid = {value[0], value[1]};
    return true;
}

// The --grid options among the arguments before any "--", taken out of
// argv (the driver knows no --grid); the last one counts.  Why it cannot
// be taken, or empty.
std::string take_grid(int& argc, char** argv, distributed::grid_shape& grid, bool& given)
{
    std::string refusal;
    int kept = 1;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        ended = ended || std::strcmp(arg, "--") == 0;
        if (!ended && std::strcmp(arg, "--grid") == 0) {
            refusal = "option '--grid' requires a shape, as in '--grid=2x3'";
            continue;
        }
        if (!ended && std::strncmp(arg, "--grid=", 7) == 0) {
            given = true;
            if (!parse_grid(arg + 7, grid))
                refusal = "invalid grid " + shell_quoted(arg + 7, true) + " (PRxPC, as in 2x3)";
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return refusal;
}

}  // namespace

int main(int argc, char** argv)
{
    // Only the thread that runs the sweep's steps talks to other processes.
    int provided = 0;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS)
        return -1;
    MPI_Comm comm;
    MPI_Comm_dup(MPI_COMM_WORLD, &comm);
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    // Every process reads the options for itself: --threads=0 means the
    // cores that process may run on.  --grid must name as many processes as
    // there are, and with the default method one row of them; else it is
    // refused as the driver refuses an option, before anything is opened.
    distributed::grid_shape grid{0, 0};
    bool grid_given = false;
    std::string refusal = take_grid(argc, argv, grid, grid_given);
    const run_options options = parse_options(argc, argv);
    if (refusal.empty() && grid_given && grid.rows * grid.cols != static_cast<unsigned>(ranks))
        refusal = "grid " + std::to_string(grid.rows) + "x" + std::to_string(grid.cols) + " has " +
                  std::to_string(grid.rows * grid.cols) + " processes, the run " + std::to_string(ranks);
    if (refusal.empty() && grid_given && grid.rows != 1 && options.method != householder::solve_method::blocked)
        refusal = "grid " + std::to_string(grid.rows) + "x" + std::to_string(grid.cols) +
                  ": the default method takes only one row of processes (1x" + std::to_string(ranks) +
                  "); use it with --method=blocked";
    if (!refusal.empty() && options.action == option_action::run) {
        if (rank == 0)
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program_name, refusal.c_str(), program_name);
        MPI_Comm_free(&comm);
        MPI_Finalize();
        return -1;
    }
    if (!grid_given || options.method != householder::solve_method::blocked)
        grid = {0, 0};
    distributed::join(comm, static_cast<unsigned>(rank), static_cast<unsigned>(ranks), options.threads, grid);

    int status = 0;
    if (rank == 0) {
        status = run_driver(argc, argv);
        distributed::dismiss();
    } else {
        distributed::serve();
    }
    MPI_Comm_free(&comm);
    MPI_Finalize();
    return status;
}
