// The matrix on its way in from a system file that is not a regular file
// (a pipe, a FIFO, standard input), or that the processes cannot read in
// shares (share_read.h): process 0 reads the equations and sends every
// process its columns of them, a batch of rows at a time, so that no
// process ever holds more than its own columns and a batch.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "mpi/layout.h"
#include "sysfile/scanner.h"

namespace distributed {

// One process's part of A: `width` columns, as `columns` lists them, over
// the rows it holds (layout.h: holds_row), local_rows x width row-major, row
// i at local_row(i); and b (n entries, those of its rows set, the others
// +0.0) when its process column holds b, else null.
struct held_share {
    MPI_Comm comm;
    unsigned part, parts;
    std::size_t n, width;
    const std::size_t* columns;
    double* a;
    double* b;
    std::size_t tile;  // the columns dealt out together (layout.h)
    grid_shape grid;   // the columns dealt round grid.cols, the rows round grid.rows
    unsigned row = 0, col = 0;  // this process's process row and column
    std::size_t local_rows = 0;
    // The processes of this process row and of this process column, ranked
    // by column and by row; null on a one-row grid.
    MPI_Comm row_comm = MPI_COMM_NULL, col_comm = MPI_COMM_NULL;
    // Row i of A (n entries, null for a row held elsewhere); null on a
    // one-row grid, where row i is at a + i * width.
    double* const* row_at = nullptr;
};

// Whether this process holds row i.
inline bool holds_row(const held_share& me, std::size_t i)
{
    return holds_row(i, me.row, me.grid.rows);
}

// Rows in a batch: about a megabyte of doubles of a whole row each.
std::size_t batch_rows(std::size_t n);

// Process 0: reads the n equations, keeping its own part and sending every
// other process its columns of the rows it holds of each batch (a message
// for each batch, empty where it holds none of its rows) while it reads the
// next.
// `rows` holds batch_rows(n) * (n + 1) doubles, `packed` twice as many,
// and `sends` 4 * parts requests.  On a failed read, every other process is
// told to stop waiting, `failure` says what was met, and the result is
// false.
bool read_and_deal(sysfile::scanner& in, const held_share& me, double* rows, double* packed,
                   MPI_Request* sends, sysfile::read_failure* failure);

// Every other process: its columns of the equations, straight into its
// rows; false when process 0 could not read them.
bool receive_equations(const held_share& me);

}  // namespace distributed
