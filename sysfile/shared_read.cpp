#include "sysfile/shared_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "sysfile/equation_values.h"
#include "sysfile/shares.h"
#include "sysfile/word_count.h"
#include "sysfile/write_fence.h"

namespace sysfile {

namespace {

// What counting a byte costs beside converting it, when the count is of
// another share's bytes (member p counts share p - 1 before it reads
// share p), and when it is of the member's own bytes, a chunk at a time,
// each converted while it is still in the cache (the last share, words
// alone).  Measured on a file of order 4000: 0.107 s of one core to count
// it all, 0.35 s to convert it, most of the count's time pread's copy;
// counted and converted in chunks of 192 KB, about 0.04 s more than
// converted alone.
constexpr double count_cost = 0.3;
constexpr double own_count_cost = 0.12;

// The bytes a member counts through at a time, and the chunks the last
// share is taken in.
constexpr std::size_t count_buffer = std::size_t{1} << 18;
constexpr std::uint64_t chunk_bytes = 192 * 1024;

// Where row i goes, or b, for any reader of the equations.
double* room_in(const equation_rows& rows, std::size_t row, std::size_t column)
{
    if (column == rows.n)
        return rows.b + row;
    double* r = rows.row(rows.context, row);
    return r ? r + column : nullptr;
}

// One reader's sink: the values from `first` on, on `member`; a row is
// told of once its right-hand side is in, when its first value was read
// here too.  With a fence (write_fence.h), a run is cut short where the
// last share claimed the values; one that may write none reads a value
// aside, and one read there stops the share (`crossed`).
struct reader_sink {
    const equation_rows* rows;
    std::uint64_t first;
    unsigned member;
    write_fence* fence = nullptr;
    bool tell_on_b = true;
    bool crossed = false;
    std::uint64_t run_first = 0, run_limit = 0;
    double aside = 0;
};

double* sink_room(void* context, std::size_t row, std::size_t column, std::size_t& count)
{
    auto& s = *static_cast<reader_sink*>(context);
    if (s.crossed)
        return nullptr;
    if (s.fence) {
        s.run_first = std::uint64_t{row} * (s.rows->n + 1) + column;
        s.run_limit = begin_run(*s.fence, s.member, s.run_first, s.run_first + count);
        if (s.run_limit == s.run_first) {
            count = 1;
            return &s.aside;
        }
        count = static_cast<std::size_t>(s.run_limit - s.run_first);
        double* room = room_in(*s.rows, row, column);
        if (!room)
            end_run(*s.fence, s.member, s.run_first);  // the read ends here: the run writes nothing
        return room;
    }
    return room_in(*s.rows, row, column);
}

void sink_filled(void* context, std::size_t row, std::size_t column, std::size_t count)
{
    auto& s = *static_cast<reader_sink*>(context);
    if (s.fence) {
        if (s.run_limit == s.run_first && count > 0) {
            s.crossed = true;
            count = 0;
        }
        end_run(*s.fence, s.member, s.run_first + count);
    }
    const std::uint64_t row_begins = std::uint64_t{row} * (std::uint64_t{s.rows->n} + 1);
    if (count > 0 && s.tell_on_b && column == s.rows->n && row_begins >= s.first && s.rows->row_read)
        s.rows->row_read(s.rows->context, row, s.member);
}

value_sink sink_of(reader_sink& s)
{
    return {sink_room, sink_filled, &s};
}

// The values from `first` on, read from `in` to the last, as one thread.
equations_read read_rest(scanner& in, const equation_rows& rows, std::uint64_t first)
{
    const std::uint64_t total = std::uint64_t{rows.n} * (rows.n + 1);
    reader_sink s{&rows, first, 0};
    const values_read r = read_values(in, rows.n, first, total - first, sink_of(s));
    equations_read out;
    if (r.end == values_end::no_room) {
        out.end = equations_end::no_storage;
    } else if (r.end != values_end::all) {
        out.end = equations_end::failed;
        out.failure = in.failure;
        name_value(out.failure, rows.n, first + r.count);
    }
    return out;
}

struct shared_job {
    const equation_rows* rows;
    int fd;
    std::uint64_t origin;      // the file offset of place offset 0
    std::uint64_t size;        // the file's bytes when the read began
    std::uint64_t total;       // values in the file
    place start;               // the place of the first share's first byte
    unsigned shares;
    std::unique_ptr<share[]> share_of;
    std::unique_ptr<char[]> buffers;  // count_buffer bytes a member
    std::mutex lock;
    std::condition_variable counted;
    write_fence fence;  // between the last share and the others
};

// Where share p begins, from the counts of the shares before it; false
// when one of them could not be counted.
bool place_by_counts(shared_job& job, unsigned p)
{
    text_count before;
    for (unsigned i = 0; i < p; ++i) {
        if (!counted_whole(job.share_of[i].count))
            return false;
        before = followed_by(before, job.share_of[i].count);
    }
    place_share(job.share_of[p], before, job.share_of[0].begin, job.start, job.origin);
    return true;
}

// Share p (not the last) read into its place by `member`.  One that held
// values where the last share claimed them is left unread.
void read_into_place(shared_job& job, unsigned p, unsigned member)
{
    share& s = job.share_of[p];
    reader_sink sink{job.rows, s.first, member, &job.fence};
    read_share(job.fd, s, false, job.rows->n, sink_of(sink));
    if (sink.crossed)
        s.read = false;
}

// The first word start at or after `from` before `end`, looking back from
// `end` for one: where a chunk that ends at `end` begins (`floor` when no
// word begins between them).
std::uint64_t chunk_start(int fd, std::uint64_t floor, std::uint64_t end, char* buffer)
{
    for (std::uint64_t step = chunk_bytes;; step *= 2) {
        const std::uint64_t from = end - floor > step ? end - step : floor;
        if (from == floor)
            return floor;
        const std::uint64_t at = word_start_from(fd, from, end, buffer, count_buffer);
        if (at < end)
            return at;
    }
}

// The last share, read by the last member from the file's end down, a
// chunk at a time: each chunk's words counted, then converted into the
// places just below the chunk above it, while its bytes are in the cache;
// the rows that begin in it are told of then.  Any chunk whose words are
// not one number each, a failed conversion or count, or a claim refused,
// leaves the share unread (settle_shares reads it again from the end of
// the share before).  Its places of lines and columns are not known, and
// not needed: a failure in it is found by reading it again.
void read_from_end(shared_job& job, unsigned member)
{
    share& s = job.share_of[job.shares - 1];
    const std::size_t n = job.rows->n;
    const std::uint64_t row_length = std::uint64_t{n} + 1;
    char* buffer = job.buffers.get() + std::size_t{member} * count_buffer;
    std::uint64_t top = job.total;  // the index after the chunk's last value
    for (std::uint64_t end = job.size; end > s.begin;) {
        const std::uint64_t begin = chunk_start(job.fd, s.begin, end, buffer);
        const text_count c = count_words(job.fd, begin, end, buffer, count_buffer);
        if (!counted_whole(c) || c.words > top || !claim_from(job.fence, top - c.words))
            return;
        const std::uint64_t low = top - c.words;
        std::unique_ptr<scanner> in(new (std::nothrow) scanner(job.fd, begin, end, place{}));
        if (!in)
            return;
        in->stop_after_joined = true;
        reader_sink sink{job.rows, low, member};
        sink.tell_on_b = false;
        const values_read r = read_values(*in, n, low, c.words, sink_of(sink));
        if (r.end != values_end::all || r.count != c.words)
            return;
        if (job.rows->row_read)
            for (std::uint64_t row = (low + row_length - 1) / row_length; row * row_length < top; ++row)
                job.rows->row_read(job.rows->context, static_cast<std::size_t>(row), member);
        top = low;
        end = begin;
    }
    // The file must not have grown since: its bytes after `size` would
    // belong to the last share.
    struct stat st;
    if (fstat(job.fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != job.size)
        return;
    s.first = top;
    s.placed = true;
    s.read = true;
    s.result = {job.total - top, values_end::all};
}

void shared_work(void* context, unsigned member, unsigned)
{
    auto& job = *static_cast<shared_job*>(context);
    if (member >= job.shares)
        return;
    if (member + 1 == job.shares) {
        read_from_end(job, member);
        return;
    }
    if (member == 0) {
        place_share(job.share_of[0], {}, job.share_of[0].begin, job.start, job.origin);
        read_into_place(job, 0, 0);
        return;
    }
    share& before = job.share_of[member - 1];
    const text_count c = count_text(job.fd, before.begin, before.end,
                                    job.buffers.get() + std::size_t{member} * count_buffer, count_buffer);
    bool placed;
    {
        std::unique_lock hold(job.lock);
        before.count = c;
        before.counted = true;
        job.counted.notify_all();
        job.counted.wait(hold, [&] {
            for (unsigned i = 0; i < member; ++i)
                if (!job.share_of[i].counted)
                    return false;
            return true;
        });
        placed = place_by_counts(job, member);
    }
    if (placed)
        read_into_place(job, member, member);
}

// The outcome of the shares (settle_shares): where they leave the rest to
// be read again, it is read on one thread.
equations_read settle(shared_job& job)
{
    const equation_rows& rows = *job.rows;
    const shares_outcome verdict = settle_shares(job.share_of.get(), job.shares, rows.n, job.start);
    equations_read out;
    out.shares = job.shares;
    switch (verdict.end) {
    case values_end::all:
        break;
    case values_end::failed:
        out.end = equations_end::failed;
        out.failure = verdict.failure;
        return out;
    case values_end::no_room:
        out.end = equations_end::no_storage;
        return out;
    case values_end::joined: {
        std::unique_ptr<scanner> in(
            new (std::nothrow) scanner(job.fd, job.origin + verdict.again.offset, file_end, verdict.again));
        if (!in) {
            out.end = equations_end::no_storage;
            return out;
        }
        out = read_rest(*in, rows, verdict.again_first);
        out.rows_told = false;
        out.shares = job.shares;
        return out;
    }
    }
    // Every share in its place: the rows that began in one share and ended
    // in a later one are told of here.
    if (rows.row_read) {
        std::size_t told = rows.n;
        for (unsigned p = 1; p < job.shares; ++p) {
            const std::uint64_t k = job.share_of[p].first;
            const std::uint64_t row = k / (std::uint64_t{rows.n} + 1);
            if (k < job.total && k % (std::uint64_t{rows.n} + 1) != 0 && row != told) {
                told = static_cast<std::size_t>(row);
                rows.row_read(rows.context, told, 0);
            }
        }
    }
    return out;
}

}  // namespace

bool readable_at_offsets(const scanner& in, int& fd, std::uint64_t& size)
{
    if (!in.stream || in.fd >= 0 || !in.blocks || in.origin < 0 || in.stream_error)
        return false;
    fd = fileno(in.stream);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[in.end + 1]);
    if (!bytes)
        return false;
    const auto at = static_cast<std::uint64_t>(in.origin) + in.base;
    std::size_t got = 0;
    while (got < in.end) {
        const ssize_t r = pread(fd, bytes.get() + got, in.end - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return std::memcmp(bytes.get(), in.data, in.end) == 0;
}

equations_read read_equations(scanner& in, const equation_rows& rows, const runner& team,
                              std::uint64_t least_share)
{
    int fd = -1;
    std::uint64_t size = 0;
    const place start = current_place(in);
    if (team.size <= 1 || !team.run || !readable_at_offsets(in, fd, size))
        return read_rest(in, rows, 0);
    const std::uint64_t begin = static_cast<std::uint64_t>(in.origin) + start.offset;
    const std::uint64_t span = size > begin ? size - begin : 0;
    const auto shares = static_cast<unsigned>(
        std::min<std::uint64_t>(team.size, span / std::max<std::uint64_t>(least_share, 1)));
    if (shares <= 1)
        return read_rest(in, rows, 0);

    const std::uint64_t total = std::uint64_t{rows.n} * (rows.n + 1);
    shared_job job{&rows, fd, static_cast<std::uint64_t>(in.origin), size, total, start, shares,
                   nullptr, nullptr, {}, {}, {}};
    job.share_of.reset(new (std::nothrow) share[shares]);
    job.buffers.reset(new (std::nothrow) char[std::size_t{shares} * count_buffer]);
    std::unique_ptr<double[]> weights(new (std::nothrow) double[shares]);
    std::unique_ptr<std::uint64_t[]> starts(new (std::nothrow) std::uint64_t[shares]);
    if (!job.share_of || !job.buffers || !weights || !starts ||
        !start_fence(job.fence, shares - 1, total))
        return read_rest(in, rows, 0);

    // Shares in proportion to the time each member has for converting:
    // 1, 1 - c, 1 - c (1 - c), ... (member p counts share p - 1 first), and
    // the last 1 / (1 + c'), which counts its own.  Each begins at a word
    // after white space.
    weights[0] = 1;
    for (unsigned p = 1; p + 1 < shares; ++p)
        weights[p] = 1 - count_cost * weights[p - 1];
    weights[shares - 1] = 1 / (1 + own_count_cost);
    cut_shares(fd, begin, size, shares, weights.get(), starts.get(), job.buffers.get(), count_buffer);
    for (unsigned p = 0; p < shares; ++p) {
        job.share_of[p].begin = starts[p];
        if (p > 0)
            job.share_of[p - 1].end = starts[p];
    }
    job.share_of[shares - 1].end = file_end;
    team.run(team.team, shared_work, &job);
    return settle(job);
}

}  // namespace sysfile
