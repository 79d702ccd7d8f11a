// The blocked method shared among the processes of an MPI run, a grid of
// process rows and columns (layout.h): its panels of columns dealt out
// whole (tile panel_width), panel t to process column t mod cols, and its
// rows in chunks round the process rows.  On a grid of one row, as told
// here; on more, the process column of a panel gathers its rows to its
// holder, which factors it, and shares the products' sums over rows
// (householder/blocked/apply_shared.h), chunk by chunk in chunk order.  The process that holds a panel finds its rows, factors it
// (householder/blocked/factor.h) and broadcasts its rows, U, tau and T;
// every process applies it to its own columns after it, and the holder of
// b to b.  The holder of the next panel applies the current one to that
// panel first, factors it and starts its broadcast while it and the others
// finish the current update (look-ahead).  Each column's result depends on
// that column and the panel alone, so the solution is the same bits as in
// one process, for any number of processes and threads.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "householder/blocked/sweep.h"
#include "householder/system.h"
#include "mpi/transfer.h"

namespace distributed {

// What a process needs for its part of the blocked sweep: its share (tile
// panel_width), the kernel path, its threads, the method's buffers
// (allocated for order n and the members of crew), and the rows' extents
// (n entries) kept over its own columns.  On process 0 the progress hook
// and the counts; elsewhere they are not told.
struct blocked_part {
    const held_share* me;
    householder::kernel_path path;
    householder::team* crew;
    double shared_work;
    householder::blocked::workspace* w;
    householder::row_extent* extent;
    householder::progress_hook progress;
    householder::sweep_counts* counts;
};

// The sweep.  Afterwards each process's columns hold R (and the reflectors
// below the diagonal), b (where held) Q'b, and on every process
// w->a_exponent and w->b_exponents[0] say how A and b were scaled
// (householder/blocked/definition.h), so that x is the solution of the
// reduced system times 2^(b_exponents[0] - a_exponent).  False, on every
// process, where the buffers a process column shares could not be had on
// some process (nothing done).
bool blocked_sweep(const blocked_part& part);

}  // namespace distributed
