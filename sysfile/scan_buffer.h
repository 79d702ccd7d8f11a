// The scanner's buffer (scanner.h): filling it from the stream, dropping
// what the conversions are done with, and the places of its bytes.  The
// conversions (scanner.cpp) read the buffer through these.
#pragma once

#include <cstddef>

#include "sysfile/scanner.h"

namespace sysfile {

// White space, as the conversions skip it in the C locale: blank, \t, \n,
// \v, \f and \r.
inline bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
}

// Drops data[0 .. count), counting the lines it ends.
void discard(scanner& s, std::size_t count);

// Notes that the stream has given its last byte (or failed to read);
// returns false.
bool stream_ended(scanner& s);

// Appends more of the stream, keeping data[keep .. end), moved to the
// front; false when none came (see scan_buffer.cpp).
bool refill(scanner& s, std::size_t keep);

// More bytes after data[pos] for a token that reaches the buffer's end;
// false when the token fills the buffer.
bool read_ahead(scanner& s);

// Skips white space.  False at the end of the data.
bool skip_space(scanner& s);

// The failure of a conversion that starts at data[pos]: its place and the
// token's first bytes.
read_failure failure_here(scanner& s, bool at_end);

// The same, into s.failure.
void record_failure(scanner& s, bool at_end);

}  // namespace sysfile
