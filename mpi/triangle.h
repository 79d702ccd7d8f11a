// The triangle R after the sweep, left where it is: every process keeps
// its columns, and process 0 reads R a batch of rows at a time as the end
// of the solve asks for them (householder/triangle.h), so that no process
// ever holds R whole.  The diagonal and the reduced b, n numbers each, are
// brought to process 0 first.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "householder/triangle.h"
#include "mpi/transfer.h"

namespace distributed {

// Process 0: the diagonal of R into `diagonal` (n entries) and the reduced
// b into b (its own, when it holds b); every other process: its part of
// them.  `buffer` holds n doubles, scratch.
void gather_diagonal_and_b(const held_share& me, double* diagonal, double* b, double* buffer);

// What process 0 reads R through: a batch of rows, each from the diagonal
// on, brought together from every process when a row outside it is asked
// for.
struct row_batches {
    const held_share* me;
    const double* diagonal;  // n entries, gathered
    double* rows;            // batch_rows(n) rows of n doubles: R(i, i ..) at (i - first) * n
    double* packed;          // batch_rows(n) times the widest share of columns
    std::size_t first = 0, end = 0;  // the rows held in `rows`
};

// Process 0: R as the end of the solve reads it, through `batches`.
householder::triangle_rows batched_triangle(row_batches& batches);

// Process 0: the others may stop serving rows.
void end_rows(const held_share& me);

// Every other process: sends its part of each batch of rows process 0 asks
// for, until it is told to stop.  `packed` holds batch_rows(n) times its
// share of the columns.
void serve_rows(const held_share& me, double* packed);

}  // namespace distributed
