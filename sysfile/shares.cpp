/*
 * Places, reads and settles the shares of a system file. A share's first value index and first
 * byte place come from the summed counts of the shares before it. Each share is read on its own
 * scanner into the sink. The outcomes are then walked in file order to find the first share that
 * failed, filled the storage, or must be read again. place_share has to run before read_share for
 * each share.
 */
#include "sysfile/shares.h"

#include <memory>
#include <new>

namespace sysfile {

void place_share(share& s, const text_count& before, std::uint64_t begin, const place& start,
                 std::uint64_t origin)
{
    // Each word before the share is taken as one number, so the word count is the index of its
    // first value; a word like "1-2" breaks this, and settle_shares catches it.
    s.first = before.words;
    s.at = place_after(start, begin, s.begin, origin, before);
    s.placed = true;
}

void read_share(int fd, share& s, bool last, std::size_t n, const value_sink& sink)
{
    // With no scanner the share stays unread, and settle_shares then reads again from the share
    // before it (or from the start, for share 0).
    std::unique_ptr<scanner> in(new (std::nothrow) scanner(fd, s.begin, s.end, s.at));
    if (!in)
        return;
    in->stop_after_joined = !last;
    // These are the values left from this share's first index. With n = 3 the total is 12, so a
    // share whose first is 10 may take 2; a first past the total gives 0.
    const std::uint64_t total = std::uint64_t{n} * (n + 1);
    s.result = read_values(*in, n, s.first, s.first < total ? total - s.first : 0, sink);
    s.failure = in->failure;
    s.after = current_place(*in);
    s.read = true;
}

shares_outcome settle_shares(const share* shares, unsigned count, std::size_t n, const place& start)
{
    shares_outcome out;
    for (unsigned p = 0; p < count; ++p) {
        const share& s = shares[p];
        const bool last = p + 1 == count;
        if (!s.read) {  // only share 0 comes here unread: the others were checked by the one before
            out.end = values_end::joined;
            out.again = start;
            return out;
        }
        bool again = false;
        switch (s.result.end) {
        case values_end::all:
            return out;  // the last value is in
        case values_end::no_room:
            out.end = values_end::no_room;
            return out;
        case values_end::failed:
            if (last || !s.failure.at_end || s.failure.error != 0) {
                out.end = values_end::failed;
                out.failure = s.failure;
                // The failing value's index is the share's first plus the values it read before
                // the failure; name_value turns it into a row and item using n.
                name_value(out.failure, n, s.first + s.result.count);
                return out;
            }
            // Its bytes are all read: was the next share read where they
            // end?
            again = !(shares[p + 1].placed && shares[p + 1].read &&
                      shares[p + 1].first == s.first + s.result.count);
            break;
        case values_end::joined:
            again = true;
            break;
        }
        if (again) {
            out.end = values_end::joined;
            out.again = s.after;
            out.again_first = s.first + s.result.count;
            return out;
        }
    }
    return out;
}

}  // namespace sysfile
