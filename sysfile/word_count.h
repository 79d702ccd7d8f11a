// Words and lines of a range of a regular file, counted without converting
// anything: what tells a share of the system file where its numbers lie
// before the shares before it are read.
//
// A word is a run of bytes other than white space (blank, \t, \n, \v, \f,
// \r: what the conversions skip); a word "begins" in a range when its
// first byte lies there, the range's first byte counting as a word's
// first byte whatever lies before it.  Most words of a system file are
// one number each; one that holds several ("1-2") or none ("x") is found
// when the share is read (scanner::joined, or a failed conversion).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sysfile/scanner.h"

namespace sysfile {

struct text_count {
    std::uint64_t words = 0;       // words that begin in the range
    std::uint64_t lines = 0;       // '\n' bytes in it
    std::uint64_t line_start = 0;  // with lines > 0: the offset just after the last of them
    int error = 0;                 // errno when the range could not be read
    bool short_read = false;       // the file ended before the range did
};

// Whether the range was counted whole.
inline bool counted_whole(const text_count& c)
{
    return c.error == 0 && !c.short_read;
}

// The loop that counts: the widest vectors the processor has (AVX2, else
// SSE2 where the build targets it), or narrower ones where a caller (the
// tests) asks, or none.
enum class count_loop : unsigned char { widest, sse2, plain };

// Counts the bytes [begin, end) of the file open on `fd`, read through
// `buffer` (`capacity` bytes) with pread.
text_count count_text(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity,
                      count_loop loop = count_loop::widest);

// The same without the lines: words, error and short_read alone.
text_count count_words(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity,
                       count_loop loop = count_loop::widest);

// The counts of two ranges that follow each other, `first` then `second`
// (an associative sum, for prefix sums over shares in order).
text_count followed_by(const text_count& first, const text_count& second);

// The place of the byte after the range [begin, end) of the file, whose
// counts are `c` and whose first byte lies at place `at`; a place's offset
// counts from file offset `origin`.
place place_after(const place& at, std::uint64_t begin, std::uint64_t end, std::uint64_t origin,
                  const text_count& c);

// The first offset from `from` on, before `end`, where a word begins after
// white space (the byte before it is white space); `end` when there is
// none, or when the file cannot be read.
std::uint64_t word_start_from(int fd, std::uint64_t from, std::uint64_t end, char* buffer,
                              std::size_t capacity);

// Cuts the bytes [begin, end) of the file into `parts` shares, each
// beginning at a word after white space (the first at `begin`), in
// proportion to weights[0 .. parts), into starts[0 .. parts); starts[p]
// is where share p begins, and share p ends where share p + 1 begins
// (the last at `end`).  Every process or thread that cuts the same file
// with the same weights gets the same shares.
void cut_shares(int fd, std::uint64_t begin, std::uint64_t end, unsigned parts, const double* weights,
                std::uint64_t* starts, char* buffer, std::size_t capacity);

}  // namespace sysfile
