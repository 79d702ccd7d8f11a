#include "mpi/value_routes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "householder/blocked/definition.h"
#include "mpi/layout.h"

namespace distributed {

namespace {

// The process that holds value (i, c) of [A | b], c = n being b.
unsigned holder_of_value(const held_share& me, std::size_t i, std::size_t c)
{
    const unsigned prow =
        me.grid.rows == 1 ? 0u : static_cast<unsigned>(householder::blocked::chunk_of(i) % me.grid.rows);
    return prow * me.grid.cols + holder_of(c, me.grid.cols, me.tile);
}

// Calls each(holder, offset, length) for the pending values, cut where
// their holder changes: at a row's end, at each tile of columns, before b.
template <class Each>
void walk_pending(const value_routes& r, Each each)
{
    const held_share& me = *r.me;
    const std::uint64_t row_length = std::uint64_t{me.n} + 1;
    for (std::size_t at = 0; at < r.count;) {
        const std::uint64_t k = r.first + at;
        const auto i = static_cast<std::size_t>(k / row_length);
        const auto c = static_cast<std::size_t>(k % row_length);
        const std::size_t stop = c < me.n ? std::min(me.n, (c / me.tile + 1) * me.tile) : me.n + 1;
        const std::size_t length = std::min(stop - c, r.count - at);
        each(holder_of_value(me, i, c), at, length);
        at += length;
    }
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

// One round: the pending values out to their holders, what the others
// read for this process in, and whether every reader is done.
void take_round(value_routes& r, bool done)
{
    const held_share& me = *r.me;
    const unsigned parts = me.parts;
    std::fill_n(r.sent.get(), parts, 0);
    walk_pending(r, [&](unsigned q, std::size_t, std::size_t length) { r.sent[q] += static_cast<int>(length); });
    for (unsigned q = 0, at = 0; q < parts; ++q) {
        r.sent_at[q] = static_cast<int>(at);
        at += static_cast<unsigned>(r.sent[q]);
        r.said[2 * q] = r.sent[q];
        r.said[2 * q + 1] = done ? 1 : 0;
    }
    {
        // Packed by holder, each holder's in file order; sent_at moves
        // along and is set back after.
        walk_pending(r, [&](unsigned q, std::size_t from, std::size_t length) {
            std::memcpy(r.packed.get() + r.sent_at[q], r.pending.get() + from, length * sizeof(double));
            r.sent_at[q] += static_cast<int>(length);
        });
        for (unsigned q = 0; q < parts; ++q)
            r.sent_at[q] -= r.sent[q];
    }
    MPI_Alltoall(r.said.get(), 2, MPI_INT, r.heard.get(), 2, MPI_INT, me.comm);
    r.all_done = true;
    for (unsigned p = 0, at = 0; p < parts; ++p) {
        r.taken[p] = r.heard[2 * p];
        r.taken_at[p] = static_cast<int>(at);
        at += static_cast<unsigned>(r.taken[p]);
        r.all_done = r.all_done && r.heard[2 * p + 1] == 1;
    }
    MPI_Alltoallv(r.packed.get(), r.sent.get(), r.sent_at.get(), MPI_DOUBLE, r.received.get(), r.taken.get(),
                  r.taken_at.get(), MPI_DOUBLE, me.comm);
    for (unsigned p = 0; p < parts; ++p)
        take_in(r, p, r.received.get() + r.taken_at[p], static_cast<std::size_t>(r.taken[p]));
    r.first += r.count;
    r.count = 0;
}

double* routes_room(void* context, std::size_t, std::size_t, std::size_t& count)
{
    auto& r = *static_cast<value_routes*>(context);
    if (r.count == r.capacity)
        take_round(r, false);
    count = std::min(count, r.capacity - r.count);
    return r.pending.get() + r.count;
}

void routes_filled(void* context, std::size_t, std::size_t, std::size_t count)
{
    static_cast<value_routes*>(context)->count += count;
}

template <class T>
bool allocate(std::unique_ptr<T[]>& to, std::size_t count)
{
    to.reset(new (std::nothrow) T[count]);
    return to != nullptr;
}

}  // namespace

bool start_routes(value_routes& r, const held_share& me, std::size_t capacity)
{
    r.me = &me;
    r.capacity = capacity;
    const std::size_t parts = me.parts;
    return allocate(r.pending, capacity) && allocate(r.packed, capacity) && allocate(r.received, parts * capacity) &&
           allocate(r.sent, parts) && allocate(r.sent_at, parts) && allocate(r.taken, parts) &&
           allocate(r.taken_at, parts) && allocate(r.said, 2 * parts) && allocate(r.heard, 2 * parts) &&
           allocate(r.next_row, parts) && allocate(r.next_item, parts);
}

void place_readers(value_routes& r, const std::uint64_t* first)
{
    const held_share& me = *r.me;
    const std::uint64_t row_length = std::uint64_t{me.n} + 1;
    for (unsigned p = 0; p < me.parts; ++p) {
        const auto c = static_cast<std::size_t>(first[p] % row_length);
        r.next_row[p] = static_cast<std::size_t>(first[p] / row_length);
        r.next_item[p] = c < me.n ? first_held_from(c, me.col, me.grid.cols, me.tile) : me.width;
    }
    r.first = first[me.part];
    r.count = 0;
    r.all_done = false;
}

sysfile::value_sink routes_sink(value_routes& r)
{
    return {routes_room, routes_filled, &r};
}

void finish_routes(value_routes& r)
{
    do
        take_round(r, true);
    while (!r.all_done);
}

}  // namespace distributed
