/*
 * Reads a stretch of equation values run by run, asking the sink for each run's place and
 * reporting how many arrived and why reading stopped.
 */
#include "sysfile/equation_values.h"

#include <algorithm>

namespace sysfile {

values_read read_values(scanner& in, std::size_t n, std::uint64_t first, std::uint64_t count,
                        const value_sink& sink)
{
    const std::uint64_t row_length = std::uint64_t{n} + 1;
    values_read r;
    while (r.count < count) {
        const std::uint64_t k = first + r.count;
        const auto row = static_cast<std::size_t>(k / row_length);
        const auto column = static_cast<std::size_t>(k % row_length);
        // A run stays within A's part of one row and within what is left to read, and b comes
        // alone: for n=3, k=7 gives row 1, column 3, so most is 1.
        const auto most = static_cast<std::size_t>(column < n ? std::min<std::uint64_t>(n - column, count - r.count) : 1);
        std::size_t run = most;
        double* values = sink.room(sink.context, row, column, run);
        // The sink may shorten the run, and the clamp keeps it between 1 and most.
        run = std::clamp<std::size_t>(run, 1, most);
        if (!values) {
            r.end = values_end::no_room;
            return r;
        }
        // Cleared first so that the joined check below reflects only this run.
        in.joined = false;
        const std::size_t got = read_doubles(in, values, run);
        r.count += got;
        if (sink.filled)
            sink.filled(sink.context, row, column, got);
        if (in.stop_after_joined && in.joined) {
            r.end = values_end::joined;
            return r;
        }
        if (got < run) {
            r.end = values_end::failed;
            return r;
        }
    }
    return r;
}

}  // namespace sysfile
