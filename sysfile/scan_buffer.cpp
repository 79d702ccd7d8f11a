#include "sysfile/scan_buffer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sysfile/stdio_peek.h"

namespace sysfile {

namespace {

// Whether `f` reads a regular file, which never keeps a reader waiting for
// a writer: it can be read in blocks.
bool regular_file(std::FILE* f)
{
    struct stat st;
    const int fd = fileno(f);  // -1 for a stream over memory
    return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

scanner::scanner(std::FILE* in, stdio_peek use, std::size_t capacity)
    : stream(in), blocks(regular_file(in)), peek(use == stdio_peek::allowed && stdio_peek_known()),
      data(inline_data), capacity(std::clamp(capacity, least_capacity, initial_capacity))
{
    inline_data[0] = 0;
    if (blocks)
        origin = ftello(in);
}

scanner::scanner(int file, std::uint64_t from, std::uint64_t to, const place& at)
    : fd(file), fd_next(from), fd_end(to), blocks(true), data(inline_data), capacity(initial_capacity),
      base(at.offset), lines_before(at.line - 1), line_start(at.offset - (at.column - 1))
{
    inline_data[0] = 0;
}

// Drops data[0 .. count), counting the lines it ends.
void discard(scanner& s, std::size_t count)
{
    const char* const d = s.data;
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\n', count - static_cast<std::size_t>(p - d))));) {
        ++s.lines_before;
        s.line_start = s.base + static_cast<std::uint64_t>(++p - d);
    }
    std::memmove(s.data, s.data + count, s.end - count);
    s.end -= count;
    s.pos -= count;
    s.token = s.token >= count ? s.token - count : 0;
    s.base += count;
    s.data[s.end] = 0;
}

namespace {

// Room for at least one more byte, keeping data[keep .. end): what lies
// before `keep` is dropped.  False when the kept bytes fill the buffer.
bool make_room(scanner& s, std::size_t keep)
{
    if (keep > 0)
        discard(s, keep);
    if (s.end < s.capacity)
        return true;
    s.buffer_full = true;
    return false;
}

}  // namespace

// Notes that the stream has given its last byte (or failed to read).
bool stream_ended(scanner& s)
{
    s.stream_done = true;
    if (s.stream && std::ferror(s.stream))
        s.stream_error = errno;
    return false;
}

namespace {

// The next bytes of a scanner's range of a file, as many as fit, read
// into the buffer after data[end]: how many; 0 at the range's end or on
// an error, whose errno is then kept.
std::size_t read_range(scanner& s)
{
    const std::uint64_t room = std::min<std::uint64_t>(s.capacity - s.end, s.fd_end - std::min(s.fd_end, s.fd_next));
    ssize_t got;
    do
        got = pread(s.fd, s.data + s.end, room, static_cast<off_t>(s.fd_next));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        s.stream_error = errno;
        return 0;
    }
    s.fd_next += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
}

}  // namespace

// Appends more of the stream, keeping data[keep .. end), moved to the
// front.  From a regular file, as many bytes as fit; from any other
// stream, its next byte, waiting for it if need be, and then every byte the
// stream is known to have buffered that fits.  False when none came: the
// stream has ended (or failed to read), or the kept bytes fill the buffer.
bool refill(scanner& s, std::size_t keep)
{
    s.buffer_full = false;
    if (s.stream_done)
        return false;
    if (s.blocks) {
        if (!make_room(s, keep))
            return false;
        const std::size_t got = s.fd >= 0 ? read_range(s) : std::fread(s.data + s.end, 1, s.capacity - s.end, s.stream);
        if (got == 0)
            return stream_ended(s);
        s.end += got;
        s.data[s.end] = 0;
        return true;
    }
    const int c = std::getc(s.stream);
    if (c == EOF)
        return stream_ended(s);
    if (!make_room(s, keep)) {
        std::ungetc(c, s.stream);
        return false;
    }
    s.data[s.end++] = static_cast<char>(c);
    if (s.peek) {
        const std::size_t more = std::min(stdio_buffered(s.stream), s.capacity - s.end);
        if (more > 0)
            s.end += std::fread(s.data + s.end, 1, more, s.stream);
    }
    s.data[s.end] = 0;
    return true;
}

// More bytes after data[pos] for a token that reaches the buffer's end:
// one more refill for a short token, so that nothing is read that the
// conversion does not need, and twice as many bytes for a token of
// several kilobytes, so that scanning it again each time costs time in
// proportion to its length.  False when the token fills the buffer: it is
// then read as a long number.
bool read_ahead(scanner& s)
{
    constexpr std::size_t long_token = 4096;
    const std::size_t have = s.end - s.pos;
    const std::size_t want = have < long_token ? have + 1 : 2 * have;
    bool more = false;
    while (s.end - s.pos < want && refill(s, s.pos))
        more = true;
    return more || !s.buffer_full;
}

// Skips white space.  False at the end of the data.
bool skip_space(scanner& s)
{
    for (;;) {
        const char* p = s.data + s.pos;
        while (is_space(static_cast<unsigned char>(*p)))  // data[end] == 0 stops it
            ++p;
        s.pos = static_cast<std::size_t>(p - s.data);
        if (s.pos < s.end)
            return true;
        if (!refill(s, s.pos))
            return false;
    }
}

// The failure of a conversion that starts at data[pos]: its place, and the
// token's text up to white space, at most text_capacity bytes.  When the
// token is cut by the end of the buffer, more of it is read in.
read_failure failure_here(scanner& s, bool at_end)
{
    read_failure f;
    f.at_end = at_end;
    auto text_length = [&s] {
        const std::size_t n = std::min(s.end - s.pos, read_failure::text_capacity);
        const char* t = s.data + s.pos;
        return static_cast<std::size_t>(std::find_if(t, t + n, [](char c) {
                                             return is_space(static_cast<unsigned char>(c));
                                         }) - t);
    };
    std::size_t length = text_length();
    while (length == s.end - s.pos && length < read_failure::text_capacity && refill(s, s.pos))
        length = text_length();
    std::memcpy(f.text, s.data + s.pos, length);
    f.text_length = length;
    f.text_cut = length == read_failure::text_capacity &&
                 !(s.pos + length < s.end && is_space(static_cast<unsigned char>(s.data[s.pos + length])));
    if (at_end)
        f.error = s.stream_error;
    f.where = current_place(s);
    return f;
}

void record_failure(scanner& s, bool at_end)
{
    s.failure = failure_here(s, at_end);
}

place current_place(const scanner& s)
{
    const char* d = s.data;
    place p;
    p.offset = s.base + s.pos;
    std::uint64_t line_start = s.line_start;
    std::uint64_t lines = s.lines_before;
    for (std::size_t i = 0; i < s.pos; ++i)
        if (d[i] == '\n') {
            ++lines;
            line_start = s.base + i + 1;
        }
    p.line = lines + 1;
    p.column = p.offset - line_start + 1;
    return p;
}

}  // namespace sysfile
