// hsolve_mpi: the console driver bound to the solve shared among the
// processes of an MPI run (mpirun -np P hsolve_mpi [OPTION]... [ARGS]).
// Process 0 does all console and file work; the others take part in the
// sweep.  The same arguments, console text, files and exit status as
// hsolve_flat, whatever the number of processes.
#include <mpi.h>

#include "driver/options.h"
#include "driver/run.h"
#include "driver/solve_system.h"
#include "mpi/solve_mpi.h"

extern const char program_name[] = "hsolve_mpi";
extern const char program_storage[] =
    "hsolve_mpi deals the columns of [A | b] out among the processes of an MPI\n"
    "run, in tiles of 8 columns (with --method=blocked, whole panels of 128),\n"
    "each process keeping its columns as one contiguous block; process 0\n"
    "reads and writes the files.  It writes the\n"
    "same solution file as hsolve_flat for every system file and any number of\n"
    "processes and threads.\n";

int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    return distributed::solve_on_root(in, out, notes);
}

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
    // cores that process may run on.
    distributed::join(comm, static_cast<unsigned>(rank), static_cast<unsigned>(ranks),
                      parse_options(argc, argv).threads);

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
