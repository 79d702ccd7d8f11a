// The equations of a system file read in shares of its bytes, by threads
// or by processes: what one share's read gives, and what the shares give
// together, in the file's order.
//
// Every reader cuts the same shares (cut_shares, word_count.h), counts
// the words and lines of the shares before its own (count_text), or has
// the sums of their counts from whoever counted them (followed_by), and
// so knows the index of its first value and the place of its first byte
// (place_share); it reads its share into a sink (read_share), and the
// shares' outcomes, put side by side in the file's order, tell whether
// the system was read, where it failed, or from where one reader must
// read the rest again (settle_shares): a share whose words were not one
// number each has put the shares after it in the wrong places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "sysfile/equation_values.h"
#include "sysfile/scanner.h"
#include "sysfile/word_count.h"

namespace sysfile {

// The end of the last share: the file's end, wherever that lies.
inline constexpr std::uint64_t file_end = std::numeric_limits<std::uint64_t>::max();

struct share {
    std::uint64_t begin = 0, end = 0;  // [begin, end) of the file
    text_count count;                  // its words and lines, where counted
    bool counted = false;
    bool placed = false;               // first and at are known
    std::uint64_t first = 0;           // the index of its first value
    place at;                          // the place of its first byte
    bool read = false;                 // read_share gave result, failure and after
    values_read result;
    read_failure failure;
    place after;                       // where its scanner stood at the end
};

// Places share s from `before`, the counts of every share before it
// summed in order: share 0 begins at file offset `begin`, at place
// `start`, and places count from file offset `origin`.
void place_share(share& s, const text_count& before, std::uint64_t begin, const place& start,
                 std::uint64_t origin);

// Reads share s (placed) of a system of order n from the file open on
// `fd` into the sink.  Every share but the last stops at its end, and
// after a number that ends inside a word.
void read_share(int fd, share& s, bool last, std::size_t n, const value_sink& sink);

// What the shares read together.
struct shares_outcome {
    values_end end = values_end::all;  // all read; failed; no_room; joined: read the rest again
    read_failure failure;              // with failed: what was met, its row and item named
    place again;                       // with joined: where the rest begins
    std::uint64_t again_first = 0;     // and the index of its first value
};

// The outcome of shares[0 .. count) of a system of order n, in order: the
// first that failed ends it; the first that stopped after a word of
// several numbers, or whose successor was not read from where its own
// values end, leaves the rest to be read again; `start` is the place of
// share 0's first byte.  A share that was placed but not read counts as
// one not read where it belongs.
shares_outcome settle_shares(const share* shares, unsigned count, std::size_t n, const place& start);

}  // namespace sysfile
