#include "mpi/triangle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mpi/layout.h"

namespace distributed {

namespace {

constexpr int rows_tag = 3;

// Doubles of R in rows [first, end) of process p's columns, from the
// diagonal on, in the rows p holds.
std::size_t rows_held(const held_share& me, unsigned p, std::size_t width, std::size_t first, std::size_t end)
{
    const unsigned row = p / me.grid.cols, col = p % me.grid.cols;
    std::size_t count = 0;
    for (std::size_t i = first; i < end; ++i)
        if (holds_row(i, row, me.grid.rows))
            count += width - first_held_from(i, col, me.grid.cols, me.tile);
    return count;
}

// Doubles of R in rows [first, end): sum of n - i.
std::size_t block_size(std::size_t n, std::size_t first, std::size_t end)
{
    const std::size_t rows = end - first;
    return rows * (n - first) - rows * (rows - 1) / 2;
}

std::size_t block_end(std::size_t n, std::size_t first)
{
    return std::min(n, first + row_block);
}

// Row i of R as process p packed it (its columns from the diagonal on,
// `width` of them in all), into `row`, which is R's row from the diagonal:
// a tile's run of columns at a time.
const double* unpack_row(const held_share& me, unsigned p, std::size_t width, std::size_t i, const double* packed,
                         double* row)
{
    const unsigned col = p % me.grid.cols;
    if (!holds_row(i, p / me.grid.cols, me.grid.rows))
        return packed;
    for (std::size_t j = first_held_from(i, col, me.grid.cols, me.tile); j < width;) {
        const std::size_t length = std::min(me.tile - j % me.tile, width - j);
        std::copy(packed, packed + length, row + held_column(j, col, me.grid.cols, me.tile) - i);
        packed += length;
        j += length;
    }
    return packed;
}

unsigned block_holder(void* context, std::size_t first)
{
    return static_cast<const spread_triangle*>(context)->holder[first / row_block];
}

void share_vectors(void* context, unsigned from, double* const* vectors, std::size_t count, std::size_t lo,
                   std::size_t hi)
{
    const spread_triangle& t = *static_cast<const spread_triangle*>(context);
    if (t.me->parts == 1 || hi <= lo)
        return;
    for (std::size_t v = 0; v < count; ++v)
        MPI_Bcast(vectors[v] + lo, static_cast<int>(hi - lo), MPI_DOUBLE, static_cast<int>(from), t.me->comm);
}

bool anywhere(void* context, bool mine)
{
    const spread_triangle& t = *static_cast<const spread_triangle*>(context);
    int found = mine ? 1 : 0, any = 0;
    MPI_Allreduce(&found, &any, 1, MPI_INT, MPI_LOR, t.me->comm);
    return any != 0;
}

const double* spread_row(void* context, std::size_t i)
{
    const spread_triangle& t = *static_cast<const spread_triangle*>(context);
    return t.row_at[i];
}

double spread_diagonal(void* context, std::size_t i)
{
    return static_cast<const spread_triangle*>(context)->diagonal[i];
}

}  // namespace

// The doubles of A that process `part` has room in once its rows of R are
// packed at its front; how many of them are packed, into `packed`.
std::size_t room_in_share(std::size_t n, unsigned part, grid_shape grid, std::size_t tile, std::size_t* packed = nullptr)
{
    const unsigned row = part / grid.cols, col = part % grid.cols;
    const std::size_t width = held_count(n, col, grid.cols, tile);
    std::size_t used = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (holds_row(i, row, grid.rows))
            used += width - first_held_from(i, col, grid.cols, tile);
    if (packed)
        *packed = used;
    return held_row_count(n, row, grid.rows) * width - used;
}

void deal_row_blocks(std::size_t n, grid_shape grid, std::size_t tile, unsigned* holder)
{
    const unsigned parts = grid.rows * grid.cols;
    // Runs of blocks from the top, each process taking blocks while they
    // fit in its room, the last process the rest: a pass over R changes
    // hands parts - 1 times.  R from the diagonal on holds n doubles more
    // than all the room there is, so the last process keeps some of its
    // blocks beside A.
    unsigned p = 0;
    std::size_t room = room_in_share(n, 0, grid, tile);
    for (std::size_t first = 0, k = 0; first < n; first += row_block, ++k) {
        const std::size_t size = block_size(n, first, block_end(n, first));
        while (p + 1 < parts && size > room)
            room = room_in_share(n, ++p, grid, tile);
        holder[k] = p;
        room = size > room ? 0 : room - size;
    }
}

std::size_t rows_beyond_share(std::size_t n, unsigned part, grid_shape grid, std::size_t tile, const unsigned* holder)
{
    std::size_t room = room_in_share(n, part, grid, tile), beyond = 0;
    for (std::size_t first = 0, k = 0; first < n; first += row_block, ++k)
        if (holder[k] == part) {
            const std::size_t size = block_size(n, first, block_end(n, first));
            if (size <= room)
                room -= size;
            else
                beyond += size;
        }
    return beyond;
}

void gather_diagonal_and_b(const held_share& me, double* diagonal, double* b, double* buffer)
{
    const std::size_t n = me.n;
    const unsigned cols = me.grid.cols, rows = me.grid.rows;
    const unsigned b_col = holder_of(n, cols, me.tile);
    // My diagonal entries, R(c, c) for the columns c I hold in the rows I
    // hold, in the order of my columns; then, in b's process column, my
    // entries of b, rows ascending.
    std::size_t count = 0;
    for (std::size_t j = 0; j < me.width; ++j)
        if (holds_row(me, me.columns[j]))
            buffer[count++] = me.a[local_row(me.columns[j], rows) * me.width + j];
    if (me.part != 0) {
        MPI_Send(buffer, static_cast<int>(count), MPI_DOUBLE, 0, rows_tag, me.comm);
        if (me.b) {
            count = 0;
            for (std::size_t i = 0; i < n; ++i)
                if (holds_row(me, i))
                    buffer[count++] = me.b[i];
            MPI_Send(buffer, static_cast<int>(count), MPI_DOUBLE, 0, rows_tag, me.comm);
        }
        return;
    }
    for (std::size_t j = 0, q = 0; j < me.width; ++j)
        if (holds_row(me, me.columns[j]))
            diagonal[me.columns[j]] = buffer[q++];
    for (unsigned p = 1; p < me.parts; ++p) {
        const unsigned row = p / cols, col = p % cols;
        const std::size_t width = held_count(n, col, cols, me.tile);
        std::size_t expected = 0;
        for (std::size_t j = 0; j < width; ++j)
            expected += holds_row(held_column(j, col, cols, me.tile), row, rows) ? 1 : 0;
        MPI_Recv(buffer, static_cast<int>(expected), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                 MPI_STATUS_IGNORE);
        for (std::size_t j = 0, q = 0; j < width; ++j)
            if (const std::size_t c = held_column(j, col, cols, me.tile); holds_row(c, row, rows))
                diagonal[c] = buffer[q++];
    }
    // b from its process column, each process row its rows (mine in place).
    for (unsigned row = 0; row < rows; ++row) {
        const unsigned p = row * cols + b_col;
        if (p == 0)
            continue;
        const std::size_t expected = held_row_count(n, row, rows);
        MPI_Recv(buffer, static_cast<int>(expected), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                 MPI_STATUS_IGNORE);
        for (std::size_t i = 0, q = 0; i < n; ++i)
            if (holds_row(i, row, rows))
                b[i] = buffer[q++];
    }
}

householder::triangle_rows spread_out(const held_share& me, spread_triangle& t, double* beyond, double* staging)
{
    const std::size_t n = me.n;
    // My rows of R packed at the front of A, row after row from the
    // diagonal on: each row moves down (or stays), ascending.
    std::size_t packed = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!holds_row(me, i))
            continue;
        const std::size_t j = first_held_from(i, me.col, me.grid.cols, me.tile);
        if (me.width > j)
            std::memmove(me.a + packed, me.a + local_row(i, me.grid.rows) * me.width + j,
                         (me.width - j) * sizeof(double));
        packed += me.width - j;
    }
    // My blocks go where rows_beyond_share placed them: into A after the
    // packed rows while they fit, the others into `beyond`.
    double* in_share = me.a + packed;
    std::size_t room = me.local_rows * me.width - packed;
    t.row_at = std::make_unique<const double*[]>(n);
    // Block after block, in the same order on every process: its holder
    // takes every process's part of its rows, the others send theirs.
    const double* mine = me.a;
    for (std::size_t first = 0, k = 0; first < n; first += row_block, ++k) {
        const std::size_t end = block_end(n, first);
        const unsigned holder = t.holder[k];
        const std::size_t count = rows_held(me, me.part, me.width, first, end);
        if (holder != me.part) {
            if (count > 0)
                MPI_Send(mine, static_cast<int>(count), MPI_DOUBLE, static_cast<int>(holder), rows_tag, me.comm);
            mine += count;
            continue;
        }
        const std::size_t size = block_size(n, first, end);
        double* rows = size <= room ? in_share : beyond;
        if (size <= room) {
            in_share += size;
            room -= size;
        } else {
            beyond += size;
        }
        for (std::size_t i = first; i < end; ++i) {
            t.row_at[i] = rows;
            rows += n - i;
        }
        for (unsigned p = 0; p < me.parts; ++p) {
            const std::size_t width = p == me.part ? me.width : held_count(n, p % me.grid.cols, me.grid.cols, me.tile);
            const std::size_t from_p = rows_held(me, p, width, first, end);
            if (from_p == 0)
                continue;
            const double* piece = mine;
            if (p != me.part) {
                MPI_Recv(staging, static_cast<int>(from_p), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                         MPI_STATUS_IGNORE);
                piece = staging;
            }
            for (std::size_t i = first; i < end; ++i)
                piece = unpack_row(me, p, width, i, piece, const_cast<double*>(t.row_at[i]));
        }
        mine += count;
    }
    t.hooks = {row_block, me.part, block_holder, share_vectors, anywhere};
    householder::triangle_rows r{n, spread_row, spread_diagonal, &t};
    r.spread = &t.hooks;
    return r;
}

}  // namespace distributed
