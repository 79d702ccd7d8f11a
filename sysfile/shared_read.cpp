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
#include "sysfile/word_count.h"

namespace sysfile {

namespace {

constexpr std::uint64_t file_end = std::numeric_limits<std::uint64_t>::max();

// What counting a byte costs beside reading it: member p counts share
// p - 1 before it reads share p, so the shares after the first are cut
// that much smaller (measured on a file of order 4000: 0.107 s of one
// core to count, 0.35 s to read, most of the count's time pread's copy).
constexpr double count_cost = 0.3;

// The bytes a member counts through at a time.
constexpr std::size_t count_buffer = std::size_t{1} << 18;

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
// here too.
struct reader_sink {
    const equation_rows* rows;
    std::uint64_t first;
    unsigned member;
};

double* sink_room(void* context, std::size_t row, std::size_t column, std::size_t)
{
    return room_in(*static_cast<reader_sink*>(context)->rows, row, column);
}

void sink_filled(void* context, std::size_t row, std::size_t column, std::size_t)
{
    const auto& s = *static_cast<reader_sink*>(context);
    const std::uint64_t row_begins = std::uint64_t{row} * (std::uint64_t{s.rows->n} + 1);
    if (column == s.rows->n && row_begins >= s.first && s.rows->row_read)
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

// One share of the bytes after the order: [begin, end) of the file.
struct share {
    std::uint64_t begin = 0, end = 0;
    text_count count;          // its words and lines, counted by the next member
    bool counted = false;      // count is there (under the job's lock)
    bool placed = false;       // first and at are known: the counts before it were all had
    std::uint64_t first = 0;   // the index of its first value
    place at;                  // the place of its first byte
    bool read = false;         // its values were read: result, failure and after hold
    values_read result;
    read_failure failure;
    place after;               // where its scanner stood at the end
};

struct shared_job {
    const equation_rows* rows;
    int fd;
    std::uint64_t origin;      // the file offset of place offset 0
    std::uint64_t total;       // values in the file
    place start;               // the place of the first share's first byte
    unsigned shares;
    std::unique_ptr<share[]> share_of;
    std::unique_ptr<char[]> buffers;  // count_buffer bytes a member
    std::mutex lock;
    std::condition_variable counted;
};

// Where share p begins, from the counts of the shares before it; false
// when one of them could not be counted.
bool place_share(shared_job& job, unsigned p)
{
    text_count before;
    for (unsigned i = 0; i < p; ++i) {
        if (!counted_whole(job.share_of[i].count))
            return false;
        before = followed_by(before, job.share_of[i].count);
    }
    share& s = job.share_of[p];
    s.first = before.words;
    s.at = place_after(job.start, job.share_of[0].begin, s.begin, job.origin, before);
    s.placed = true;
    return true;
}

// Share p read into its place.  Every share but the last stops at the
// end of its bytes, and after a number that ends inside a word: the
// shares after it are not where their counts put them.
void read_share(shared_job& job, unsigned p, unsigned member)
{
    share& s = job.share_of[p];
    std::unique_ptr<scanner> in(new (std::nothrow) scanner(job.fd, s.begin, s.end, s.at));
    if (!in)
        return;
    in->stop_after_joined = p + 1 < job.shares;
    reader_sink sink{job.rows, s.first, member};
    s.result = read_values(*in, job.rows->n, s.first, s.first < job.total ? job.total - s.first : 0, sink_of(sink));
    s.failure = in->failure;
    s.after = current_place(*in);
    s.read = true;
}

void shared_work(void* context, unsigned member, unsigned)
{
    auto& job = *static_cast<shared_job*>(context);
    if (member >= job.shares)
        return;
    if (member == 0) {
        job.share_of[0].placed = true;
        job.share_of[0].at = job.start;
        read_share(job, 0, 0);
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
        placed = place_share(job, member);
    }
    if (placed)
        read_share(job, member, member);
}

// The outcome of the shares, in the file's order: the first share that
// failed, or that holds other than one number a word (or could not be
// counted or read), ends it; from the second kind on, the rest is read
// again on one thread.
equations_read settle(shared_job& job)
{
    const equation_rows& rows = *job.rows;
    equations_read out;
    out.shares = job.shares;
    for (unsigned p = 0; p < job.shares; ++p) {
        const share& s = job.share_of[p];
        const bool last = p + 1 == job.shares;
        bool again = !s.read;
        if (s.read) {
            switch (s.result.end) {
            case values_end::all:
                break;
            case values_end::no_room:
                out.end = equations_end::no_storage;
                return out;
            case values_end::failed:
                if (last || !s.failure.at_end || s.failure.error != 0) {
                    out.end = equations_end::failed;
                    out.failure = s.failure;
                    name_value(out.failure, rows.n, s.first + s.result.count);
                    return out;
                }
                // Its bytes are all read: were they the words counted?
                again = !(counted_whole(s.count) && s.count.words == s.result.count &&
                          job.share_of[p + 1].placed && job.share_of[p + 1].read);
                break;
            case values_end::joined:
                again = true;
                break;
            }
        }
        if (again) {
            // The rest on one thread, from where share p stood at its end
            // (from the first byte when even share 0 could not be read).
            const place at = s.read ? s.after : job.start;
            const std::uint64_t first = s.read ? s.first + s.result.count : 0;
            std::unique_ptr<scanner> in(new (std::nothrow) scanner(job.fd, job.origin + at.offset, file_end, at));
            if (!in) {
                out.end = equations_end::no_storage;
                return out;
            }
            equations_read rest = read_rest(*in, rows, first);
            rest.rows_told = false;
            rest.shares = job.shares;
            return rest;
        }
        if (s.result.end == values_end::all && s.first + s.result.count >= job.total)
            break;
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

// Whether the stream's scanner read a regular file whose bytes at the
// offsets it counts from `origin` are those it holds: then the rest may be
// read with pread.  A stream read in part before the scanner came, or
// whose bytes were pushed back, or changed under it, is not.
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

}  // namespace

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

    shared_job job{&rows, fd, static_cast<std::uint64_t>(in.origin), std::uint64_t{rows.n} * (rows.n + 1),
                   start, shares, nullptr, nullptr, {}, {}};
    job.share_of.reset(new (std::nothrow) share[shares]);
    job.buffers.reset(new (std::nothrow) char[std::size_t{shares} * count_buffer]);
    if (!job.share_of || !job.buffers)
        return read_rest(in, rows, 0);

    // Shares in proportion to 1, 1 - c, 1 - c (1 - c), ...: member p counts
    // share p - 1 first.  Each begins at a word after white space.
    std::unique_ptr<double[]> weights(new (std::nothrow) double[shares]);
    std::unique_ptr<std::uint64_t[]> starts(new (std::nothrow) std::uint64_t[shares]);
    if (!weights || !starts)
        return read_rest(in, rows, 0);
    weights[0] = 1;
    for (unsigned p = 1; p < shares; ++p)
        weights[p] = 1 - count_cost * weights[p - 1];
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
