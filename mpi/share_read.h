// The system file read by every process at once, each its own share of
// the bytes after the order, where the file is a regular file that every
// process can open.
//
// Process 0 tells the others the file's name, where the equations begin
// and the place (line, column) there.  Each process cuts its share from
// the same nominal cuts (sysfile/word_count.h: a share begins at a word
// after white space), counts the words and lines of its share, and the
// counts go round (MPI_Allgather): summed in order they tell every process
// the index of each share's first value and the place of its first byte
// (sysfile/shares.h), so a share's numbers are converted into their rows
// and columns as the one-process reader would convert them, and moved to
// the processes that hold them (value_routes.h).  Process 0 puts the
// shares' outcomes side by side in the file's order (settle_shares): the
// first failure in the file is the one reported, with its row, item, line,
// column and text.  The last process does not count its share: nothing
// comes after it to place.
//
// Where a share holds a word of several numbers ("1-2"), or a number
// followed by other bytes ("5x"), the shares after it were placed wrongly:
// process 0 reads on from that word to the end of the file, one value
// after another, and they go where they belong as before (over the values
// the later shares put there).  Only then does process 0 read beyond its
// share.
#pragma once

#include "mpi/transfer.h"
#include "sysfile/scanner.h"

namespace distributed {

enum class shares_end : unsigned char {
    not_shared,  // the file was not read in shares: process 0 is to read it and deal it out
    read,        // every process holds its values of A and b
    failed,      // the equations could not be read: on process 0, `failure` says what was met
};

// Every process of the run: `in` is process 0's scanner, standing after
// the order (null elsewhere); `failure` is set on process 0 alone.
shares_end read_in_shares(sysfile::scanner* in, const held_share& me, sysfile::read_failure* failure);

}  // namespace distributed
