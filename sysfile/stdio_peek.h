// How many bytes a stdio stream already holds in its own buffer, read from
// the C library's FILE where this build knows how to: taking that many
// bytes from the stream never waits.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sysfile {

// Whether stdio_buffered can tell: this C library's FILE is known, and the
// build allows looking into it (HSOLVE_STDIO_PEEK).
bool stdio_peek_known();

// The bytes `f` holds ready to read, without reading; 0 where that is not
// known.
std::size_t stdio_buffered(std::FILE* f);

}  // namespace sysfile
