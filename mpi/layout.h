// How the columns of [A | b] are dealt out among the processes: in tiles
// of `tile` consecutive columns, tile t to process t mod P (block cyclic),
// b being column n.  As the sweep moves right, every process keeps about
// its share of the columns still to be reduced.  The default method deals
// tiles of tile_columns; the blocked method whole panels (panel_width).
#pragma once

#include <cstddef>

namespace distributed {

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
