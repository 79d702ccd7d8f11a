// The values of [A | b] on their way from the process that read them to
// the process that holds them, where every process reads a share of the
// system file (share_read.h).
//
// A reader converts its share's values in file order, a run at a time,
// into a small staging area, and hands each piece of the run to its holder
// (the layout of held_share): its own values straight into their places,
// each other process's into a buffer for that process, sent (MPI_Isend)
// when full, two buffers to a holder in turn.  Each process keeps a
// receive posted for every reader, and takes in what has come whenever it
// sends, every so many values besides, and at the end until every reader
// has sent its last.  A reader's values reach a holder in file order (MPI
// keeps the order of one sender's messages), so the holder needs no index
// beside them: it keeps, for each reader, the row and item (its columns of
// A in order, then b) where that reader's next value goes, from the index
// of the reader's first value on.  Nobody waits for anybody while reading,
// but for a holder two buffers behind.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpi/transfer.h"
#include "sysfile/equation_values.h"

namespace distributed {

struct value_routes {
    const held_share* me = nullptr;
    std::size_t block = 0;       // values in a message, at most
    std::unique_ptr<double[]> staged;  // block values: a run as it is converted
    std::uint64_t next = 0;      // the index of the next value this process converts
    std::uint64_t since_taken = 0;  // values converted since what came was last taken in
    // Per holder: two buffers of `block` values, the one being filled,
    // how many it holds, and the sends from each.
    std::unique_ptr<double[]> out;
    std::unique_ptr<unsigned char[]> filling;
    std::unique_ptr<std::size_t[]> filled;
    std::unique_ptr<MPI_Request[]> sends;
    // Per reader: a buffer of `block` values and its posted receive
    // (MPI_REQUEST_NULL once it has sent its last, and for this process),
    // and the row where its next value for this process goes, and the item
    // within that row's held values.
    std::unique_ptr<double[]> in;
    std::unique_ptr<MPI_Request[]> receives;
    std::unique_ptr<int[]> arrived;
    std::unique_ptr<MPI_Status[]> statuses;
    std::unique_ptr<std::size_t[]> next_row, next_item;
    unsigned readers_left = 0;
};

// Room for the routes of `me`, messages of up to `block` values; false
// when it cannot be had.
bool start_routes(value_routes& r, const held_share& me, std::size_t block);

// Where each reader begins, first[p] the index of the first value of
// process p's share (this process's own among them); the receives posted.
void place_readers(value_routes& r, const std::uint64_t* first);

// The sink a reader converts its share into.
sysfile::value_sink routes_sink(value_routes& r);

// Once this process's share is read: its last values sent, and what the
// other readers send taken in until each has sent its last.
void finish_routes(value_routes& r);

}  // namespace distributed
