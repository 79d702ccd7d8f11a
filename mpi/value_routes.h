// The values of [A | b] on their way from the process that read them to
// the process that holds them, where every process reads a share of the
// system file (share_read.h).
//
// Each process converts its share's values in file order into a pending
// run of at most `capacity` values; when the run is full, and once its
// share is read, every process takes part in a round: each packs its run
// by holder (the layout of held_share), the counts go round (MPI_Alltoall)
// and then the values (MPI_Alltoallv), and each holder puts what it
// received from each reader in place.  A reader's values reach a holder in
// file order, so the holder needs no index beside them: it keeps, for
// each reader, the row and item (its columns of A in order, then b) where
// that reader's next value goes, from the index of the reader's first
// value on.  Rounds go on until every reader has said its share is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mpi/transfer.h"
#include "sysfile/equation_values.h"

namespace distributed {

struct value_routes {
    const held_share* me = nullptr;
    std::size_t capacity = 0;  // values in a pending run
    std::unique_ptr<double[]> pending, packed, received;  // capacity; capacity; parts * capacity
    std::size_t count = 0;     // values pending
    std::uint64_t first = 0;   // the index of pending[0] in the file's values
    // Per process: values sent and received in a round, where they lie,
    // and the counts and done flags exchanged.
    std::unique_ptr<int[]> sent, sent_at, taken, taken_at, said, heard;
    // Per reader: the row where its next value for this process goes, and
    // the item within that row's held values.
    std::unique_ptr<std::size_t[]> next_row, next_item;
    bool all_done = false;
};

// Room for the routes of `me`, runs of up to `capacity` values; false when
// it cannot be had.
bool start_routes(value_routes& r, const held_share& me, std::size_t capacity);

// Where each reader begins: first[p], the index of the first value of
// process p's share (this process's own among them).
void place_readers(value_routes& r, const std::uint64_t* first);

// The sink a reader converts its share into.
sysfile::value_sink routes_sink(value_routes& r);

// Once this process's share is read: its last values sent, and rounds
// taken until every other reader is done too.
void finish_routes(value_routes& r);

}  // namespace distributed
