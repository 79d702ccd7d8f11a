// Where the reader of the last share and the readers of the others may
// write, so that no value of A is written by two threads at once
// (sysfile/shared_read.cpp).
//
// The last share is placed from the file's end: its values end with the
// system's last.  That holds unless text follows the last number, and
// then its values would fall on those of the shares before it.  So it
// claims its values from the top down, a chunk at a time, and the others
// say before each run of values how far up it reaches: a run that reaches
// into what is claimed is read aside and only its values below the claim
// kept, and a claim waits for the runs under way that reach into it.
// Each side then sees where the other has written: the last share stops
// where a run wrote at or above its claim, another share where it holds
// values at or above the claim.  Either ends its share unread, and the
// shares settle from there (sysfile/shares.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sysfile {

struct write_fence {
    struct run {
        std::uint64_t reached = 0;  // one past the member's highest value written
        std::uint64_t limit = 0;    // with under_way: how far the run may write
        bool under_way = false;
    };
    std::mutex lock;
    std::condition_variable moved;
    std::uint64_t claimed = 0;      // the last share's lowest value claimed
    std::unique_ptr<run[]> runs;    // a member's (not the last share's)
    unsigned members = 0;
};

// A fence for `members` members over `total` values; false when its
// storage cannot be had.
bool start_fence(write_fence& f, unsigned members, std::uint64_t total);

// Member m begins a run of the values [first, end): how far it may write
// them directly (end, or the claim below end).
std::uint64_t begin_run(write_fence& f, unsigned m, std::uint64_t first, std::uint64_t end);

// Member m's run has written its values up to `reached`.
void end_run(write_fence& f, unsigned m, std::uint64_t reached);

// The last share claims the values from `low` up, once no run under way
// can write there; false where a member has written at or above `low`.
bool claim_from(write_fence& f, std::uint64_t low);

}  // namespace sysfile
