// The matrix on its way in: process 0 reads the equations and sends every
// process its columns of them, a batch of rows at a time, so that no
// process ever holds more than its own columns and a batch.
#pragma once

#include <mpi.h>

#include <cstddef>

#include "sysfile/scanner.h"

namespace distributed {

// One process's columns of A: `width` of them, as `columns` lists them, in
// the rows of an n x width row-major block; and b (n entries) when it
// holds b, else null.
struct held_share {
    MPI_Comm comm;
    unsigned part, parts;
    std::size_t n, width;
    const std::size_t* columns;
    double* a;
    double* b;
    std::size_t tile;  // the columns dealt out together (layout.h)
};

// Rows in a batch: about a megabyte of doubles of a whole row each.
std::size_t batch_rows(std::size_t n);

// Process 0: reads the n equations, keeping its own columns and sending
// every other process its columns of each batch while it reads the next.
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
