/*
 * Moves the equations of a system file from process 0 to the other processes, one batch of rows at
 * a time. read_and_deal on process 0 reads each batch, copies its own columns and b into place,
 * then packs every other process's columns into one of two alternating areas and sends them
 * without blocking. receive_equations on every other process takes one message per batch straight
 * into its rows. A message tagged stop_tag ends the read on every process.
 */
#include "mpi/transfer.h"

#include <algorithm>

#include "mpi/idle_wait.h"
#include "mpi/layout.h"
#include "sysfile/sysfile.h"

namespace distributed {

namespace {

constexpr int rows_tag = 1;  // a batch of rows
constexpr int stop_tag = 2;  // no more rows: the read failed

}  // namespace

std::size_t batch_rows(std::size_t n)
{
    // 2^17 doubles of n + 1 entries each, at least one row: n = 1023 gives 128 rows.
    return std::max<std::size_t>(1, (std::size_t{1} << 17) / (n + 1));
}

bool read_and_deal(sysfile::scanner& in, const held_share& me, double* rows, double* packed,
                   MPI_Request* sends, sysfile::read_failure* failure)
{
    const std::size_t n = me.n, row_length = n + 1, batch = batch_rows(n);
    const std::size_t requests = 2 * me.parts;  // a batch's: rows and b, for each process
    // All 4 * parts requests start null, so the first wait on each half, and the wait on a failed
    // read, always have valid handles; process 0's own slots stay null.
    for (std::size_t q = 0; q < 2 * requests; ++q)
        sends[q] = MPI_REQUEST_NULL;
    for (std::size_t i0 = 0, round = 0; i0 < n; i0 += batch, ++round) {
        const std::size_t count = std::min(batch, n - i0);
        for (std::size_t r = 0; r < count; ++r) {
            double* row = rows + r * row_length;
            if (!sysfile::read_equation(in, row, n, row[n], failure)) {
                if (failure)
                    failure->row = i0 + r;
                // Pending batches finish before the stop messages. Messages from one sender arrive
                // in order, so each receiver gets the whole batches before the stop.
                MPI_Waitall(static_cast<int>(2 * requests), sends, MPI_STATUSES_IGNORE);
                for (unsigned p = 1; p < me.parts; ++p)
                    MPI_Send(nullptr, 0, MPI_DOUBLE, static_cast<int>(p), stop_tag, me.comm);
                return false;
            }
        }
        for (std::size_t r = 0; r < count; ++r) {
            if (!holds_row(me, i0 + r))
                continue;
            // Process 0 keeps its own part here and sends nothing to itself.
            double* mine = me.a + local_row(i0 + r, me.grid.rows) * me.width;
            for (std::size_t j = 0; j < me.width; ++j)
                mine[j] = rows[r * row_length + me.columns[j]];
            if (me.b)
                me.b[i0 + r] = rows[r * row_length + n];
        }
        // The batches go out while the next one is read: two areas in turn,
        // each free again once the sends from it two batches ago are done.
        double* area = packed + round % 2 * batch * row_length;
        // Round parity picks both the area and its half of the requests, so this wait only waits
        // on the sends from two rounds back.
        MPI_Request* request = sends + round % 2 * requests;
        MPI_Waitall(static_cast<int>(requests), request, MPI_STATUSES_IGNORE);
        for (unsigned p = 1; p < me.parts; ++p) {
            // Ranks run row-major over the grid: with 2 columns, p = 5 is process row 2, column 1.
            const unsigned prow = p / me.grid.cols, pcol = p % me.grid.cols;
            const std::size_t width = held_count(n, pcol, me.grid.cols, me.tile);
            double* slice = area;
            std::size_t sent = 0;
            for (std::size_t r = 0; r < count; ++r) {
                if (!holds_row(i0 + r, prow, me.grid.rows))
                    continue;
                ++sent;
                for (std::size_t j = 0; j < width; ++j)
                    *area++ = rows[r * row_length + held_column(j, pcol, me.grid.cols, me.tile)];
            }
            // Sent even when empty, because the receiver posts exactly one receive per batch.
            MPI_Isend(slice, static_cast<int>(sent * width), MPI_DOUBLE, static_cast<int>(p), rows_tag,
                      me.comm, &request[2 * p]);
            // b goes out only with rows. This matches the receiver, which takes b only when it
            // holds rows of the batch.
            if (holds_b(n, pcol, me.grid.cols, me.tile) && sent > 0) {
                slice = area;
                for (std::size_t r = 0; r < count; ++r)
                    if (holds_row(i0 + r, prow, me.grid.rows))
                        *area++ = rows[r * row_length + n];
                MPI_Isend(slice, static_cast<int>(sent), MPI_DOUBLE, static_cast<int>(p), rows_tag, me.comm,
                          &request[2 * p + 1]);
            }
        }
    }
    MPI_Waitall(static_cast<int>(2 * requests), sends, MPI_STATUSES_IGNORE);
    return true;
}

bool receive_equations(const held_share& me)
{
    const std::size_t batch = batch_rows(me.n);
    for (std::size_t i0 = 0; i0 < me.n; i0 += batch) {
        const std::size_t count = std::min(batch, me.n - i0);
        // My rows of the batch lie side by side in my part, from the first.
        std::size_t first = me.n, mine = 0;
        for (std::size_t i = i0; i < i0 + count; ++i)
            if (holds_row(me, i)) {
                first = std::min(first, i);
                ++mine;
            }
        double* into = mine ? me.a + local_row(first, me.grid.rows) * me.width : me.a;
        // Process 0 may take long to read the batch: waited for without spinning.
        MPI_Status status;
        MPI_Request request;
        MPI_Irecv(into, static_cast<int>(mine * me.width), MPI_DOUBLE, 0, MPI_ANY_TAG, me.comm, &request);
        wait_idle(request, &status);
        // The stop message carries nothing, and no b follows it.
        if (status.MPI_TAG == stop_tag)
            return false;
        if (me.b && mine > 0) {
            MPI_Recv(me.b + i0, static_cast<int>(mine), MPI_DOUBLE, 0, rows_tag, me.comm, MPI_STATUS_IGNORE);
            // Spread out to their rows, the last first: each moves down or stays.
            std::size_t from = mine;
            // With i0 = 0, count = 4, held rows 1 and 3: b[3] = b[1], b[2] = 0, b[1] = b[0], b[0]
            // = 0.
            for (std::size_t i = i0 + count; i-- > i0;)
                if (holds_row(me, i))
                    me.b[i] = me.b[i0 + --from];
                else
                    me.b[i] = 0.0;
        }
    }
    return true;
}

}  // namespace distributed
