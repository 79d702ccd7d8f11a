#include "mpi/value_routes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "householder/blocked/definition.h"
#include "mpi/layout.h"

namespace distributed {

namespace {

constexpr int values_tag = 11;  // a reader's values for the holder
constexpr int last_tag = 12;    // and its last

// The process that holds value (i, c) of [A | b], c = n being b.
unsigned holder_of_value(const held_share& me, std::size_t i, std::size_t c)
{
    const unsigned prow =
        me.grid.rows == 1 ? 0u : static_cast<unsigned>(householder::blocked::chunk_of(i) % me.grid.rows);
    return prow * me.grid.cols + holder_of(c, me.grid.cols, me.tile);
}

// Puts `count` values from reader `from` into their places, from where its
// last ones ended.
void take_in(value_routes& r, unsigned from, const double* values, std::size_t count)
{
    const held_share& me = *r.me;
    const std::size_t items = me.width + (me.b ? 1 : 0);  // my values of each of my rows
    std::size_t i = r.next_row[from], item = r.next_item[from];
    while (count > 0 && i < me.n) {
        if (item >= items || !holds_row(me, i)) {
            ++i;
            item = 0;
            continue;
        }
        if (item < me.width) {
            const std::size_t run = std::min(count, me.width - item);
            std::memcpy(me.a + local_row(i, me.grid.rows) * me.width + item, values, run * sizeof(double));
            values += run;
            count -= run;
            item += run;
        } else {
            me.b[i] = *values++;
            --count;
            ++item;
        }
    }
    r.next_row[from] = i;
    r.next_item[from] = item;
}

// Takes in the messages that have come, each reader's receive posted again
// until it has sent its last; with `wait`, at least one, unless no reader
// is left.  A wait gives up the processor between tests: the reader
// waited for may share it.
void take_arrived(value_routes& r, bool wait)
{
    const held_share& me = *r.me;
    r.since_taken = 0;
    for (;;) {
        if (r.readers_left == 0)
            return;
        int count = 0;
        MPI_Testsome(static_cast<int>(me.parts), r.receives.get(), &count, r.arrived.get(), r.statuses.get());
        if (count == MPI_UNDEFINED)
            return;
        for (int k = 0; k < count; ++k) {
            const auto from = static_cast<unsigned>(r.arrived[k]);
            const MPI_Status& status = r.statuses[k];
            int values = 0;
            MPI_Get_count(&status, MPI_DOUBLE, &values);
            double* area = r.in.get() + from * r.block;
            take_in(r, from, area, static_cast<std::size_t>(values));
            if (status.MPI_TAG == last_tag) {
                --r.readers_left;  // its request is MPI_REQUEST_NULL now
            } else {
                MPI_Irecv(area, static_cast<int>(r.block), MPI_DOUBLE, static_cast<int>(from), MPI_ANY_TAG, me.comm,
                          &r.receives[from]);
            }
        }
        if (count > 0 || !wait)
            return;
        std::this_thread::yield();
    }
}

// Sends holder q's buffer, marked last or not, and makes the other one
// the buffer being filled once its own send is done, taking in what comes
// meanwhile.
void send_buffer(value_routes& r, unsigned q, bool last)
{
    const held_share& me = *r.me;
    const unsigned half = r.filling[q];
    double* area = r.out.get() + (2 * std::size_t{q} + half) * r.block;
    MPI_Isend(area, static_cast<int>(r.filled[q]), MPI_DOUBLE, static_cast<int>(q), last ? last_tag : values_tag,
              me.comm, &r.sends[2 * q + half]);
    r.filling[q] = static_cast<unsigned char>(half ^ 1u);
    r.filled[q] = 0;
    MPI_Request& other = r.sends[2 * q + (half ^ 1u)];
    for (int done = 0;;) {
        MPI_Test(&other, &done, MPI_STATUS_IGNORE);
        if (done)
            break;
        take_arrived(r, false);
        std::this_thread::yield();
    }
    take_arrived(r, false);
}

// Values for holder q, into its buffer, sent as it fills.
void send_to(value_routes& r, unsigned q, const double* values, std::size_t count)
{
    while (count > 0) {
        const std::size_t room = r.block - r.filled[q];
        const std::size_t run = std::min(room, count);
        double* area = r.out.get() + (2 * std::size_t{q} + r.filling[q]) * r.block;
        std::memcpy(area + r.filled[q], values, run * sizeof(double));
        r.filled[q] += run;
        values += run;
        count -= run;
        if (r.filled[q] == r.block)
            send_buffer(r, q, false);
    }
}

double* routes_room(void* context, std::size_t, std::size_t, std::size_t& count)
{
    auto& r = *static_cast<value_routes*>(context);
    count = std::min(count, r.block);
    return r.staged.get();
}

// A converted run handed out, cut where its holder changes: at each tile
// of columns, and before b.
void routes_filled(void* context, std::size_t row, std::size_t column, std::size_t count)
{
    auto& r = *static_cast<value_routes*>(context);
    const held_share& me = *r.me;
    for (std::size_t at = 0; at < count;) {
        const std::size_t c = column + at;
        const std::size_t stop = c < me.n ? std::min(me.n, (c / me.tile + 1) * me.tile) : me.n + 1;
        const std::size_t length = std::min(stop - c, count - at);
        const unsigned q = holder_of_value(me, row, c);
        if (q == me.part)
            take_in(r, q, r.staged.get() + at, length);
        else
            send_to(r, q, r.staged.get() + at, length);
        at += length;
    }
    r.next += count;
    r.since_taken += count;
    if (r.since_taken >= r.block)
        take_arrived(r, false);
}

template <class T>
bool allocate(std::unique_ptr<T[]>& to, std::size_t count)
{
    to.reset(new (std::nothrow) T[count]);
    return to != nullptr;
}

}  // namespace

bool start_routes(value_routes& r, const held_share& me, std::size_t block)
{
    r.me = &me;
    r.block = block;
    const std::size_t parts = me.parts;
    return allocate(r.staged, block) && allocate(r.out, 2 * parts * block) && allocate(r.filling, parts) &&
           allocate(r.filled, parts) && allocate(r.sends, 2 * parts) && allocate(r.in, parts * block) &&
           allocate(r.receives, parts) && allocate(r.arrived, parts) && allocate(r.statuses, parts) &&
           allocate(r.next_row, parts) && allocate(r.next_item, parts);
}

void place_readers(value_routes& r, const std::uint64_t* first)
{
    const held_share& me = *r.me;
    const std::uint64_t row_length = std::uint64_t{me.n} + 1;
    r.readers_left = 0;
    for (unsigned p = 0; p < me.parts; ++p) {
        const auto c = static_cast<std::size_t>(first[p] % row_length);
        r.next_row[p] = static_cast<std::size_t>(first[p] / row_length);
        r.next_item[p] = c < me.n ? first_held_from(c, me.col, me.grid.cols, me.tile) : me.width;
        r.filling[p] = 0;
        r.filled[p] = 0;
        r.sends[2 * p] = r.sends[2 * p + 1] = MPI_REQUEST_NULL;
        r.receives[p] = MPI_REQUEST_NULL;
        if (p != me.part) {
            MPI_Irecv(r.in.get() + p * r.block, static_cast<int>(r.block), MPI_DOUBLE, static_cast<int>(p),
                      MPI_ANY_TAG, me.comm, &r.receives[p]);
            ++r.readers_left;
        }
    }
    r.next = first[me.part];
    r.since_taken = 0;
}

sysfile::value_sink routes_sink(value_routes& r)
{
    return {routes_room, routes_filled, &r};
}

void finish_routes(value_routes& r)
{
    const held_share& me = *r.me;
    for (unsigned q = 0; q < me.parts; ++q)
        if (q != me.part)
            send_buffer(r, q, true);
    while (r.readers_left > 0)
        take_arrived(r, true);
    for (std::size_t k = 0; k < 2 * std::size_t{me.parts}; ++k)
        for (int done = 0; !done;) {
            MPI_Test(&r.sends[k], &done, MPI_STATUS_IGNORE);
            if (!done)
                std::this_thread::yield();
        }
}

}  // namespace distributed
