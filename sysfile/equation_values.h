// The numbers of a system file's equations, each handed to whoever holds
// its place: the building block of every reader of the equations, one
// thread reading the whole file or many reading their shares of it.
//
// After the order, the file holds n (n + 1) numbers: value k is row
// k / (n + 1) and column k % (n + 1) of [A | b], column n being b.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysfile/scanner.h"

namespace sysfile {

// Where the values go.  room() gives the place for the values of row
// `row`, columns [column, column + count) of [A | b]: a run never crosses
// from A to b, so that column n (b) comes alone.  It may shorten the run
// (count, to no less than 1), and returns null when it has no place for
// it, which ends the read.  filled(), when set, is told after each run how
// many of its values are there (0 when the first failed).
struct value_sink {
    double* (*room)(void* context, std::size_t row, std::size_t column, std::size_t& count) = nullptr;
    void (*filled)(void* context, std::size_t row, std::size_t column, std::size_t count) = nullptr;
    void* context = nullptr;
};

// How a run of values ended.
enum class values_end : unsigned char {
    all,     // every value asked for was read
    failed,  // a conversion failed: in.failure says what it met
    joined,  // with in.stop_after_joined, the last value read ended inside a word
    no_room, // the sink had no place for them
};

struct values_read {
    std::uint64_t count = 0;  // values read and handed over
    values_end end = values_end::all;
};

// Reads up to `count` values ("%lg" each) from `in`, the first of them
// value `first` of a system of order n, and hands them to the sink, a run
// within a row at a time.
values_read read_values(scanner& in, std::size_t n, std::uint64_t first, std::uint64_t count,
                        const value_sink& sink);

// The row and the item within the equation (n for the right-hand side) of
// value k, as a failure names them.
inline void name_value(read_failure& f, std::size_t n, std::uint64_t k)
{
    f.row = static_cast<std::size_t>(k / (n + 1));
    f.item = static_cast<std::size_t>(k % (n + 1));
}

}  // namespace sysfile
