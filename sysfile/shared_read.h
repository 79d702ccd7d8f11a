// The equations of a system file read by several threads at once, each
// converting its share of the file's bytes.
//
// The bytes after the order are cut into shares at white space.  Member 0
// reads share 0 at once, whose place is known.  Member p, other than the
// first and the last, counts the words and lines of share p - 1
// (word_count.h): the counts of the shares before a share, summed in
// order, tell the index of its first value and the line and column of
// its first byte, and it is read from there (equation_values.h), each
// number into its place.  The last member reads the last share from the
// file's end down, a chunk at a time, each chunk's words counted and then
// converted while its bytes are in the cache, its values ending with the
// system's last (write_fence.h keeps it off the others' values where text
// follows the last number).  A share that holds a word of several numbers
// ("1-2") or a failed conversion, or that does not end where the next
// begins, tells the shares after it nothing: they are read again, from
// there on, on one thread, as the whole file would be (shares.h).  So
// every value is the one the one-thread reader gives, and a failure is
// the first in the file's order, with its row, item, line, column and text
// as that reader gives them.
//
// A stream that is not a regular file (a pipe, a FIFO, a terminal), or
// one whose bytes are not those of the file at the offsets its scanner
// counts, is read on one thread, as before.
//
// The threads are the caller's: a runner hands a job to its members.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysfile/scanner.h"

namespace sysfile {

// Runs job(context, member, size) on each of `size` members, the caller
// being member 0, and returns when all have returned.  run null, or a size
// of 1: the caller alone.
struct runner {
    void (*run)(void* team, void (*job)(void* context, unsigned member, unsigned size), void* context) = nullptr;
    void* team = nullptr;
    unsigned size = 1;
};

// Where the equations of a system of order n go.
struct equation_rows {
    std::size_t n = 0;
    // Row i of A, n doubles; null when its storage cannot be had.  Called
    // by any member, for one row perhaps several times and by several
    // members at once: each call for row i gives the same storage.
    double* (*row)(void* context, std::size_t i) = nullptr;
    double* b = nullptr;  // n doubles
    // When set, told once row i (its coefficients and right-hand side) is
    // in place, on the member that completed it (see rows_told).
    void (*row_read)(void* context, std::size_t i, unsigned member) = nullptr;
    void* context = nullptr;
};

enum class equations_end : unsigned char {
    read,        // all n (n + 1) values are in place
    failed,      // a conversion failed: `failure` says what, with row and item
    no_storage,  // a row's storage could not be had
};

struct equations_read {
    equations_end end = equations_end::read;
    read_failure failure;
    // Whether row_read was told of each row once, after its values were
    // final.  False where a share was read again: row_read may then have
    // been told of rows in values that are not final, and whoever counts
    // on it looks at the rows again.
    bool rows_told = true;
    unsigned shares = 1;  // the shares read at once (1: one thread)
};

// Whether the scanner `in` reads a regular file whose bytes at the offsets
// it counts from in.origin are those it holds: then the rest may be read
// with pread, from the file open on `fd`, whose size is `size`.  A stream
// read in part before the scanner came, or whose bytes were pushed back,
// or changed under it, is not.
bool readable_at_offsets(const scanner& in, int& fd, std::uint64_t& size);

// Reads the n equations that follow the order from `in` into `rows`,
// shared among the members of `team` where the stream allows it.
// A share is at least `least_share` bytes (the tests take smaller ones):
// a file of fewer bytes after the order is read on one thread.
inline constexpr std::uint64_t default_least_share = std::uint64_t{1} << 20;
equations_read read_equations(scanner& in, const equation_rows& rows, const runner& team = {},
                              std::uint64_t least_share = default_least_share);

}  // namespace sysfile
