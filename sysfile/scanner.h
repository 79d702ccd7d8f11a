// A buffered scanner over a text stream that reads numbers exactly as the
// conversions "%lg" and "%ld" of fscanf read them from the same bytes: for
// every conversion the same value bit for bit, the same success or failure,
// and the same place where the next conversion starts.
//
// A number of the common shape (an optional sign, decimal digits with an
// optional point, an optional exponent, ending at white space or at the end
// of the data) is converted here, correctly rounded.  Every other token, and
// every "%ld", is handed to the standard conversion itself: whole when it
// fits in the scanner's buffer (16 KB), else as a short text of the same
// shape and value (below).
//
// While a scanner reads a stream, nothing else may read that stream: the
// scanner takes bytes ahead of the numbers it has converted, so the stream
// stands past the place where the next conversion starts.  That place is
// current_place, counted from where the scanner started; whoever reads on
// after the scanner must start there, not at the stream's position.  From
// a regular file the scanner reads whole blocks, since reading one never
// waits.  From any other stream (a pipe, a FIFO, a
// terminal) it takes no more than the stream has already buffered, unless
// the conversion in progress needs the next byte (or, inside a token of
// several kilobytes, more of the token), so it waits only where fscanf
// would wait too; where the C library does not tell how much a stream has
// buffered, it takes one byte at a time there.
//
// A scanner holds no more than its buffer, whatever it reads.  A number
// longer than the buffer is taken as it comes, keeping only what fixes its
// value, and converted from that (sysfile/long_number.h): the same value,
// success and place as fscanf, which holds such a number whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sysfile {

// A place in the data: byte offset from where the scanner started (from
// 0), line and column (from 1; lines end at '\n', columns count bytes).
struct place {
    std::uint64_t offset = 0;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// What a failed read met.  The scanner fills `where`, `at_end`, `text` and
// `value_refused`; callers that read several numbers say which one failed
// in `row` and `item`.
struct read_failure {
    static constexpr std::size_t text_capacity = 40;

    place where;                 // where the number was expected, after white space
    bool at_end = false;         // the data ended there, or could not be read
    int error = 0;               // with at_end: errno when the data could not be read
    bool value_refused = false;  // a number was read, but its value is not allowed
    std::size_t row = 0;
    std::size_t item = 0;
    char text[text_capacity] = {};  // the token's first bytes, up to white space
    std::size_t text_length = 0;
    bool text_cut = false;          // the token goes on past text
    bool beyond_long = false;       // with value_refused: a number beyond a long, as text holds it
};

// Whether a scanner may learn from the C library's FILE how many bytes a
// stream has buffered (where the build knows how: see stdio_peek.h), or
// must do without, as it does where the build does not.
enum class stdio_peek : unsigned char { allowed, avoided };

struct scanner {
    static constexpr std::size_t initial_capacity = 16384;
    static constexpr std::size_t least_capacity = 64;

    std::FILE* stream = nullptr;
    // Or a range of a regular file, read with pread: the offset of the next
    // byte to read, and where the range ends (the data ends there, or at
    // the file's end before it).
    int fd = -1;
    std::uint64_t fd_next = 0;
    std::uint64_t fd_end = 0;
    // For a stream over a regular file: its offset where the scanner
    // started (ftello), -1 when it is not known.
    std::int64_t origin = -1;
    bool blocks = false;        // a regular file: read a buffer's worth at a time
    bool peek = false;          // the stream's buffered bytes are known
    char* data = nullptr;       // the buffer; data[end] is always 0
    std::size_t capacity = 0;   // bytes the buffer holds, that 0 aside
    std::size_t pos = 0;        // the next byte to convert
    std::size_t end = 0;        // bytes in the buffer
    std::size_t token = 0;      // where the last conversion started
    bool stream_done = false;   // the stream has given its last byte
    int stream_error = 0;       // errno when the stream ended in a read error
    bool buffer_full = false;   // a token fills the buffer and may go on

    // Where data[0] lies in the data, and the lines before it.
    std::uint64_t base = 0;
    std::uint64_t lines_before = 0;  // '\n' bytes before data[0]
    std::uint64_t line_start = 0;    // the offset just after the last of them

    read_failure failure;  // the last failed conversion, if any

    // Whether the last "%lg" that succeeded ended inside a word, before a
    // byte other than white space ("1-2" holds two numbers); and whether
    // read_doubles then stops after it, as if the batch had failed.
    bool joined = false;
    bool stop_after_joined = false;

    // The number the last read_long read: whether it was longer than the
    // buffer, and then where it began and its first bytes; whether it lies
    // beyond the range of a long.
    bool token_long = false;
    read_failure long_token;
    bool beyond_long = false;

    char inline_data[initial_capacity + 1];

    // A buffer of `capacity` bytes, from least_capacity to
    // initial_capacity (tests take small ones, so that numbers outgrow it).
    explicit scanner(std::FILE* in, stdio_peek use = stdio_peek::allowed,
                     std::size_t capacity = initial_capacity);
    // The bytes [from, to) of the regular file open on `fd`, read in
    // blocks with pread, whose first byte lies at place `at` of the data
    // (places count from wherever the caller's data begins).  The data
    // ends at `to`, or where the file ends before it.
    scanner(int fd, std::uint64_t from, std::uint64_t to, const place& at);
    scanner(const scanner&) = delete;
    scanner& operator=(const scanner&) = delete;
};

// One "%lg" conversion into `value`.  On failure `value` keeps its value
// and `s.failure` tells what was met.
bool read_double(scanner& s, double& value);

// Up to `count` "%lg" conversions into values[0 .. count), stopping at the
// first failure.  Returns how many succeeded.
std::size_t read_doubles(scanner& s, double* values, std::size_t count);

// One "%ld" conversion into `value`, likewise.  Afterwards
// s.beyond_long tells whether the number written lies beyond the range of
// a long (its value is then LONG_MAX or LONG_MIN).
bool read_long(scanner& s, long& value);

// Records the number that the last read_long read as refused (a value the
// caller does not allow) in `s.failure`: its place, and its text as far as
// the conversion took it.
void refuse_last(scanner& s);

// The place of the next byte to convert.
place current_place(const scanner& s);

}  // namespace sysfile
