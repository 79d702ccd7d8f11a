// How the columns of [A | b] are dealt out among the processes: in tiles
// of `tile` consecutive columns, tile t to process t mod P (block cyclic),
// b being column n.  As the sweep moves right, every process keeps about
// its share of the columns still to be reduced.  The default method deals
// tiles of tile_columns; the blocked method whole panels (panel_width).
#pragma once

#include <cstddef>

#include "householder/blocked/definition.h"

namespace distributed {

// The processes as a grid of `rows` x `cols` (the blocked method's; the
// default method's is one row), process r * cols + c in process row r and
// process column c.  The columns are dealt round the process columns as
// below; the rows, for a grid of more than one process row, in chunks of
// the blocked method's chunk_rows, chunk k (rows 256k .. 256k+255) to
// process row k mod rows, so that every sum over rows has each chunk's
// terms on one process.  A process keeps the rows it holds side by side,
// ascending.
struct grid_shape {
    unsigned rows = 1, cols = 1;
};

// Whether process row `row` of `rows` holds row i.
inline bool holds_row(std::size_t i, unsigned row, unsigned rows)
{
    return rows == 1 || householder::blocked::chunk_of(i) % rows == row;
}

// Where row i lies among the rows its process row holds.
inline std::size_t local_row(std::size_t i, unsigned rows)
{
    constexpr std::size_t C = householder::blocked::chunk_rows;
    return rows == 1 ? i : i / C / rows * C + i % C;
}

// How many of the n rows process row `row` of `rows` holds.
inline std::size_t held_row_count(std::size_t n, unsigned row, unsigned rows)
{
    constexpr std::size_t C = householder::blocked::chunk_rows;
    if (rows == 1)
        return n;
    std::size_t count = 0;
    for (std::size_t k = row; k * C < n; k += rows)
        count += n - k * C < C ? n - k * C : C;
    return count;
}

// The grid of P processes when none is asked for: the near-square one,
// rows <= cols, the wider of the two nearest (2: 1 x 2, 4: 2 x 2, 6: 2 x 3).
inline grid_shape near_square(unsigned parts)
{
    unsigned rows = 1;
    for (unsigned r = 1; r * r <= parts; ++r)
        if (parts % r == 0)
            rows = r;
    return {rows, parts / rows};
}

// Narrow, so that the processes' shares of the columns still to be
// reduced differ by few columns (each waits for the slowest at every
// column): a process keeps its columns side by side, and its product runs
// over them as over one block whatever the tiles they came in.  Tiles of
// 8 took 3% less time than tiles of 24 on 2 processes at order 1200.
inline constexpr std::size_t tile_columns = 8;

// The process that holds column c (0 .. n) among `parts`.
inline unsigned holder_of(std::size_t c, unsigned parts, std::size_t tile)
{
    return static_cast<unsigned>((c / tile) % parts);
}

// How many of the n columns of A process `part` holds.
std::size_t held_count(std::size_t n, unsigned part, unsigned parts, std::size_t tile);

// Those columns, ascending, into `columns` (held_count of them).
void held_columns(std::size_t n, unsigned part, unsigned parts, std::size_t tile, std::size_t* columns);

// Whether process `part` holds b, column n, which it keeps apart from its
// columns of A, as the programs keep b.
inline bool holds_b(std::size_t n, unsigned part, unsigned parts, std::size_t tile)
{
    return holder_of(n, parts, tile) == part;
}

// Column j of those held by process `part`.
inline std::size_t held_column(std::size_t j, unsigned part, unsigned parts, std::size_t tile)
{
    return (part + j / tile * parts) * tile + j % tile;
}

// The first of them at or after column c < n (an index into `columns`),
// or held_count when there is none.
std::size_t first_held_from(std::size_t c, unsigned part, unsigned parts, std::size_t tile);

}  // namespace distributed
