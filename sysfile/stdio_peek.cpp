#include "sysfile/stdio_peek.h"

#if HSOLVE_STDIO_PEEK && HSOLVE_HAVE_FREADAHEAD
#include <stdio_ext.h>
#endif

namespace sysfile {

#if HSOLVE_STDIO_PEEK && defined(__GLIBC__) && !defined(__UCLIBC__)

// glibc: the unread part of the read buffer (or, while bytes pushed back
// by ungetc are pending, of those).  uClibc claims to be glibc but has
// another FILE.
bool stdio_peek_known() { return true; }

std::size_t stdio_buffered(std::FILE* f)
{
    return static_cast<std::size_t>(f->_IO_read_end - f->_IO_read_ptr);
}

#elif HSOLVE_STDIO_PEEK && HSOLVE_HAVE_FREADAHEAD

// A C library that says it itself (musl, for one).
bool stdio_peek_known() { return true; }

std::size_t stdio_buffered(std::FILE* f) { return __freadahead(f); }

#elif HSOLVE_STDIO_PEEK && (defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__))

// The BSDs' FILE: _r is what getc may still take from the buffer.
bool stdio_peek_known() { return true; }

std::size_t stdio_buffered(std::FILE* f)
{
    return f->_r > 0 ? static_cast<std::size_t>(f->_r) : 0;
}

#else

bool stdio_peek_known() { return false; }

std::size_t stdio_buffered(std::FILE*) { return 0; }

#endif

}  // namespace sysfile
