#include "mpi/share_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "mpi/value_routes.h"
#include "sysfile/equation_values.h"
#include "sysfile/shared_read.h"
#include "sysfile/shares.h"
#include "sysfile/word_count.h"

namespace distributed {

namespace {

// What counting a byte costs beside converting it: a process that counts
// its share before it converts it takes 1.15 times as long over a byte as
// the last, which converts alone (its count is of no use), so the last
// share is 1.15 times as long as the others.  Measured on two processes at
// order 4000 (328 MB): process 0 counted its 43% of the file in 0.022 s
// and converted and sent it in 0.16 s.
constexpr double count_cost = 0.15;

// The bytes counted through at a time; the bytes looked at, at a time,
// for where a share begins (a few are enough, past a number).
constexpr std::size_t count_buffer = std::size_t{1} << 18;
constexpr std::size_t cut_buffer = 4096;

// Values in a message (value_routes.h): 128 KB of doubles.
constexpr std::size_t route_block = std::size_t{1} << 14;

constexpr std::size_t path_capacity = 4096;

// What process 0 tells the others of its file: none of it when `shared`
// is 0.
struct file_facts {
    std::uint64_t shared = 0;
    std::uint64_t origin = 0;  // the file offset where the scanner's places count from
    std::uint64_t begin = 0;   // where the equations begin
    std::uint64_t size = 0;
    std::uint64_t device = 0, inode = 0;
    std::uint64_t offset = 0, line = 0, column = 0;  // the place of `begin`
    std::uint64_t path_length = 0;
};
constexpr int facts_words = sizeof(file_facts) / sizeof(std::uint64_t);

// Process 0: whether its stream may be read in shares by every process,
// and what they need to know of it; fd the stream's descriptor.
bool root_facts(const sysfile::scanner& in, file_facts& f, char* path, int& fd)
{
    std::uint64_t size = 0;
    if (!sysfile::readable_at_offsets(in, fd, size))
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    // The name the others open it by: the one the kernel has for it (the
    // file's, whatever name and folder it was opened by).
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), path, path_capacity - 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= path_capacity - 1 || path[0] != '/')
        return false;
    path[length] = '\0';
    const sysfile::place start = sysfile::current_place(in);
    f.shared = 1;
    f.origin = static_cast<std::uint64_t>(in.origin);
    f.begin = f.origin + start.offset;
    f.size = size;
    f.device = static_cast<std::uint64_t>(st.st_dev);
    f.inode = static_cast<std::uint64_t>(st.st_ino);
    f.offset = start.offset;
    f.line = start.line;
    f.column = start.column;
    f.path_length = static_cast<std::uint64_t>(length);
    return true;
}

// The file as another process has it open: closed at the end.
struct opened_file {
    int fd = -1;
    bool own = false;
    ~opened_file()
    {
        if (own && fd >= 0)
            close(fd);
    }
};

// Another process: the file opened by the name process 0 gave, when it is
// the same file (the same device, inode and size: a process on another
// machine, or after the name was moved, has another file or none).
bool open_same(opened_file& file, const char* path, const file_facts& f)
{
    file.fd = open(path, O_RDONLY | O_CLOEXEC);
    file.own = true;
    struct stat st;
    return file.fd >= 0 && fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::uint64_t>(st.st_dev) == f.device && static_cast<std::uint64_t>(st.st_ino) == f.inode &&
           st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) == f.size;
}

bool everywhere(MPI_Comm comm, bool ok)
{
    int mine = ok ? 1 : 0, all = 0;
    MPI_Allreduce(&mine, &all, 1, MPI_INT, MPI_MIN, comm);
    return all == 1;
}

// Where share p of `parts` nominally begins, as sysfile::cut_shares has
// it: the shares in proportion to their weights, 1 each but the last's.
std::uint64_t nominal_start(const file_facts& f, unsigned p, unsigned parts)
{
    const double sum = (parts - 1) + (1 + count_cost);
    const std::uint64_t span = f.size > f.begin ? f.size - f.begin : 0;
    return f.begin + static_cast<std::uint64_t>(static_cast<double>(span) * (p / sum));
}

// What process 0 makes of the shares: read; failed; the rest to be read
// from the value `first`, at place (offset, line, column); or the whole to
// be read again, as from a pipe.
enum verdict_code : std::uint64_t { verdict_read, verdict_failed, verdict_rest, verdict_whole };
struct verdict {
    std::uint64_t code = verdict_read;
    std::uint64_t first = 0, offset = 0, line = 0, column = 0;
};
constexpr int verdict_words = sizeof(verdict) / sizeof(std::uint64_t);

// Process 0: the values from `first` on, read from place `again` of the
// file open on `fd` (places counted from file offset `origin`) to the
// last, into the routes.
std::uint64_t read_rest(int fd, std::uint64_t origin, const sysfile::place& again, std::uint64_t first,
                        std::size_t n, value_routes& routes, sysfile::read_failure* failure)
{
    std::unique_ptr<sysfile::scanner> in(
        new (std::nothrow) sysfile::scanner(fd, origin + again.offset, sysfile::file_end, again));
    if (!in)
        return verdict_whole;
    const std::uint64_t total = std::uint64_t{n} * (n + 1);
    const sysfile::values_read r = sysfile::read_values(*in, n, first, total - first, routes_sink(routes));
    if (r.end == sysfile::values_end::all)
        return verdict_read;
    if (failure) {
        *failure = in->failure;
        sysfile::name_value(*failure, n, first + r.count);
    }
    return verdict_failed;
}

}  // namespace

shares_end read_in_shares(sysfile::scanner* in, const held_share& me, sysfile::read_failure* failure)
{
    const unsigned parts = me.parts, part = me.part;
    if (parts == 1)
        return shares_end::not_shared;
    const bool root = part == 0;

    file_facts f;
    char path[path_capacity] = {};
    opened_file file;
    if (root && !root_facts(*in, f, path, file.fd))
        f.shared = 0;
    MPI_Bcast(&f, facts_words, MPI_UINT64_T, 0, me.comm);
    if (!f.shared)
        return shares_end::not_shared;
    MPI_Bcast(path, static_cast<int>(f.path_length) + 1, MPI_CHAR, 0, me.comm);
    bool ok = root || open_same(file, path, f);
    value_routes routes;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[count_buffer]);
    std::unique_ptr<sysfile::share[]> shares(new (std::nothrow) sysfile::share[parts]);
    std::unique_ptr<std::uint64_t[]> starts(new (std::nothrow) std::uint64_t[parts]);
    std::unique_ptr<std::uint64_t[]> first(new (std::nothrow) std::uint64_t[parts]);
    std::unique_ptr<sysfile::text_count[]> counts(new (std::nothrow) sysfile::text_count[parts]);
    ok = ok && buffer && shares && starts && first && counts && start_routes(routes, me, route_block);
    if (!everywhere(me.comm, ok))
        return shares_end::not_shared;

    // The shares, each cut by its own process where a word begins after
    // its nominal start, and this one's words and lines counted.
    const std::uint64_t start =
        part == 0 ? f.begin
                  : sysfile::word_start_from(file.fd, nominal_start(f, part, parts), f.size, buffer.get(), cut_buffer);
    MPI_Allgather(&start, 1, MPI_UINT64_T, starts.get(), 1, MPI_UINT64_T, me.comm);
    for (unsigned p = 0; p < parts; ++p) {
        shares[p].begin = starts[p];
        shares[p].end = p + 1 < parts ? starts[p + 1] : sysfile::file_end;
    }
    sysfile::share& mine = shares[part];
    const bool last = part + 1 == parts;
    sysfile::text_count count;
    if (!last)
        count = sysfile::count_text(file.fd, mine.begin, mine.end, buffer.get(), count_buffer);
    constexpr int count_bytes = sizeof(sysfile::text_count);
    MPI_Allgather(&count, count_bytes, MPI_BYTE, counts.get(), count_bytes, MPI_BYTE, me.comm);
    // A share that could not be counted (the file cut short since process
    // 0 looked at it): read as a pipe is.
    for (unsigned p = 0; p + 1 < parts; ++p)
        if (!sysfile::counted_whole(counts[p]))
            return shares_end::not_shared;

    const sysfile::place at{f.offset, f.line, f.column};
    sysfile::text_count before;
    for (unsigned p = 0; p < parts; ++p) {
        sysfile::place_share(shares[p], before, f.begin, at, f.origin);
        shares[p].count = counts[p];
        shares[p].counted = p + 1 < parts;
        first[p] = shares[p].first;
        before = sysfile::followed_by(before, counts[p]);
    }
    place_readers(routes, first.get());
    sysfile::read_share(file.fd, mine, last, me.n, routes_sink(routes));
    finish_routes(routes);

    // The outcome, in the file's order, on process 0, and what it makes of
    // it to every process.
    constexpr int share_bytes = sizeof(sysfile::share);
    MPI_Gather(root ? MPI_IN_PLACE : &mine, share_bytes, MPI_BYTE, shares.get(), share_bytes, MPI_BYTE, 0,
               me.comm);
    verdict v;
    if (root) {
        const sysfile::shares_outcome o = sysfile::settle_shares(shares.get(), parts, me.n, at);
        if (o.end == sysfile::values_end::failed) {
            v.code = verdict_failed;
            if (failure)
                *failure = o.failure;
        } else if (o.end == sysfile::values_end::joined) {
            v = {verdict_rest, o.again_first, o.again.offset, o.again.line, o.again.column};
        } else if (o.end != sysfile::values_end::all) {
            v.code = verdict_whole;
        }
    }
    MPI_Bcast(&v, verdict_words, MPI_UINT64_T, 0, me.comm);
    if (v.code == verdict_rest) {
        // Process 0 reads on from the first value the shares could not
        // place, and its values go where they belong, over whatever the
        // later shares put there.
        for (unsigned p = 0; p < parts; ++p)
            first[p] = v.first;
        place_readers(routes, first.get());
        if (root)
            v.code = read_rest(file.fd, f.origin, {v.offset, v.line, v.column}, v.first, me.n, routes, failure);
        finish_routes(routes);
        MPI_Bcast(&v.code, 1, MPI_UINT64_T, 0, me.comm);
    }
    switch (v.code) {
    case verdict_read:
        return shares_end::read;
    case verdict_failed:
        return shares_end::failed;
    default:
        return shares_end::not_shared;
    }
}

}  // namespace distributed
