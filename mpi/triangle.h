// The triangle R after the sweep, worked where it lies.  The sweep leaves
// R in the processes' columns; its rows are then dealt out in blocks of
// row_block rows, each process packing the rows of its columns into the
// front of its block of A and taking the blocks dealt to it into the part
// so freed.  Back substitution, the exact-zero test and the condition
// estimate then go over R block by block on the process that holds the
// block, the vectors they write handed on after each block
// (householder/triangle.h: spread_rows), so that their arithmetic is the
// one process's to the bit, and no process ever holds more than its share
// and vectors of n.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <memory>

#include "householder/triangle.h"
#include "mpi/transfer.h"

namespace distributed {

// Rows in a block of R as it is dealt out.
inline constexpr std::size_t row_block = 128;

// Which process holds each of the ceil(n / row_block) blocks of R's rows:
// runs of blocks from the top, each process's as many as fit in the room
// its block of A leaves once its columns' rows of R are packed there.
// Every process deals alike.
void deal_row_blocks(std::size_t n, grid_shape grid, std::size_t tile, unsigned* holder);

// The doubles that process `part` needs for the blocks of rows that do not
// fit in the room its block of A leaves them (at most about a block but
// on the last process); 0 when all fit there.
std::size_t rows_beyond_share(std::size_t n, unsigned part, grid_shape grid, std::size_t tile, const unsigned* holder);

// Process 0: the diagonal of R into `diagonal` (n entries) and the reduced
// b into b (n entries, its own rows of it in place where it holds b); every
// other process: its part of them.  `buffer` holds n doubles, scratch.
void gather_diagonal_and_b(const held_share& me, double* diagonal, double* b, double* buffer);

// R as this process holds it once its rows are dealt out.
struct spread_triangle {
    const held_share* me = nullptr;
    const unsigned* holder = nullptr;  // of each block
    const double* diagonal = nullptr;  // R's diagonal, n entries, on every process
    std::unique_ptr<const double*[]> row_at;  // R(i, i ..), for the rows of my blocks
    householder::spread_rows hooks{};
};

// Every process: deals R's rows out from the columns of `me` (the sweep
// done, A's part below the diagonal no longer needed), into A's freed part
// or, where rows_beyond_share was not 0, into `beyond`, which holds that
// many doubles.  `staging` holds row_block times the widest share of
// columns.  Then R as the end of the solve reads it, on every process.
householder::triangle_rows spread_out(const held_share& me, spread_triangle& t, double* beyond, double* staging);

}  // namespace distributed
