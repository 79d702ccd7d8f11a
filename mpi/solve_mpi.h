// The solve shared among the processes of an MPI run.  Process 0 runs the
// console driver, whose solve_system is solve_on_root(); every other
// process serves, taking part in each solve process 0 starts, until it is
// dismissed.  Every process holds its columns of [A | b] (mpi/layout.h),
// reflects them with the sweep the programs use.  Every process reads its
// own share of a system file that is a regular file (share_read.h);
// process 0 alone reads any other and deals it out (transfer.h), and
// writes the solution file.
#pragma once

#include <mpi.h>

#include <cstdio>

#include "driver/solve_system.h"
#include "mpi/layout.h"

namespace distributed {

// This process's place in the run, before anything else: the
// communicator, its rank and their number, the threads it is to use, and
// the grid of processes the blocked method is to use (layout.h; 0 x 0: the
// near-square one).  The default method's processes are one row.
void join(MPI_Comm comm, unsigned rank, unsigned ranks, unsigned threads, grid_shape grid);

// Process 0: the solve_system contract (driver/solve_system.h), with the
// sweep shared among all processes.
int solve_on_root(std::FILE* in, std::FILE* out, solve_notes* notes);

// Every other process: takes part in each solve until dismissed.
void serve();

// Process 0, once the driver is done: lets the others go.
void dismiss();

}  // namespace distributed
