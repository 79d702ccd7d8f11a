#include "mpi/triangle.h"

#include <algorithm>
#include <cstdint>

#include "mpi/layout.h"

namespace distributed {

namespace {

constexpr int rows_tag = 3;

// Rows [first, end) of R, from the diagonal on, of process p's columns,
// row after row, into `packed`; returns how many doubles.
std::size_t pack_rows(const held_share& me, std::size_t first, std::size_t end, double* packed)
{
    std::size_t used = 0;
    for (std::size_t i = first; i < end; ++i) {
        const std::size_t j = first_held_from(i, me.part, me.parts, me.tile);
        std::copy(me.a + i * me.width + j, me.a + (i + 1) * me.width, packed + used);
        used += me.width - j;
    }
    return used;
}

// Row i of R as process p packed it (its columns from the diagonal on,
// `width` of them in all), into `row`, which is R's row from the diagonal:
// a tile's run of columns at a time.
const double* unpack_row(const held_share& me, unsigned p, std::size_t width, std::size_t i, const double* packed,
                         double* row)
{
    for (std::size_t j = first_held_from(i, p, me.parts, me.tile); j < width;) {
        const std::size_t length = std::min(me.tile - j % me.tile, width - j);
        std::copy(packed, packed + length, row + held_column(j, p, me.parts, me.tile) - i);
        packed += length;
        j += length;
    }
    return packed;
}

// Process 0: rows [first, end) from every process into `rows`.
void bring_rows(row_batches& r, std::size_t first, std::size_t end)
{
    const held_share& me = *r.me;
    const std::size_t n = me.n;
    std::uint64_t request[2] = {first, end};
    MPI_Bcast(request, 2, MPI_UINT64_T, 0, me.comm);
    for (std::size_t i = first; i < end; ++i)
        unpack_row(me, 0, me.width, i, me.a + i * me.width + first_held_from(i, 0, me.parts, me.tile),
                   r.rows + (i - first) * n);
    for (unsigned p = 1; p < me.parts; ++p) {
        const std::size_t width = held_count(n, p, me.parts, me.tile);
        std::size_t count = 0;
        for (std::size_t i = first; i < end; ++i)
            count += width - first_held_from(i, p, me.parts, me.tile);
        MPI_Recv(r.packed, static_cast<int>(count), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                 MPI_STATUS_IGNORE);
        const double* packed = r.packed;
        for (std::size_t i = first; i < end; ++i)
            packed = unpack_row(me, p, width, i, packed, r.rows + (i - first) * n);
    }
    r.first = first;
    r.end = end;
}

const double* batched_row(void* context, std::size_t i)
{
    row_batches& r = *static_cast<row_batches*>(context);
    if (i < r.first || i >= r.end) {
        const std::size_t batch = batch_rows(r.me->n);
        const std::size_t first = i / batch * batch;
        bring_rows(r, first, std::min(r.me->n, first + batch));
    }
    return r.rows + (i - r.first) * r.me->n;
}

double batched_diagonal(void* context, std::size_t i)
{
    return static_cast<row_batches*>(context)->diagonal[i];
}

}  // namespace

void gather_diagonal_and_b(const held_share& me, double* diagonal, double* b, double* buffer)
{
    const std::size_t n = me.n;
    // My diagonal entries, R(c, c) for the columns c I hold, in the order
    // of my columns.
    for (std::size_t j = 0; j < me.width; ++j)
        buffer[j] = me.a[me.columns[j] * me.width + j];
    if (me.part != 0) {
        MPI_Send(buffer, static_cast<int>(me.width), MPI_DOUBLE, 0, rows_tag, me.comm);
        if (me.b)
            MPI_Send(me.b, static_cast<int>(n), MPI_DOUBLE, 0, rows_tag, me.comm);
        return;
    }
    for (std::size_t j = 0; j < me.width; ++j)
        diagonal[me.columns[j]] = buffer[j];
    for (unsigned p = 1; p < me.parts; ++p) {
        const std::size_t width = held_count(n, p, me.parts, me.tile);
        MPI_Recv(buffer, static_cast<int>(width), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                 MPI_STATUS_IGNORE);
        for (std::size_t j = 0; j < width; ++j)
            diagonal[held_column(j, p, me.parts, me.tile)] = buffer[j];
    }
    if (const unsigned holder = holder_of(n, me.parts, me.tile); holder != 0)
        MPI_Recv(b, static_cast<int>(n), MPI_DOUBLE, static_cast<int>(holder), rows_tag, me.comm,
                 MPI_STATUS_IGNORE);
}

householder::triangle_rows batched_triangle(row_batches& batches)
{
    return {batches.me->n, batched_row, batched_diagonal, &batches};
}

void end_rows(const held_share& me)
{
    std::uint64_t request[2] = {0, 0};
    MPI_Bcast(request, 2, MPI_UINT64_T, 0, me.comm);
}

void serve_rows(const held_share& me, double* packed)
{
    for (;;) {
        std::uint64_t request[2];
        MPI_Bcast(request, 2, MPI_UINT64_T, 0, me.comm);
        if (request[0] == request[1])
            return;
        const std::size_t used = pack_rows(me, request[0], request[1], packed);
        MPI_Send(packed, static_cast<int>(used), MPI_DOUBLE, 0, rows_tag, me.comm);
    }
}

}  // namespace distributed
