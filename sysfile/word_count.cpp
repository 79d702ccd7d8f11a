#include "sysfile/word_count.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sysfile {

namespace {

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// pread, again where a signal interrupted it: the bytes read, 0 at the
// file's end, -1 on an error.
ssize_t read_at(int fd, char* buffer, std::size_t count, std::uint64_t offset)
{
    ssize_t got;
    do
        got = pread(fd, buffer, count, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

// The counts of bytes[0 .. length), which lie at `offset` of the file;
// `space_before` says whether the byte before them is white space, and
// becomes whether their last is.
//
// In blocks of 64 bytes: a mask of the white space and one of the '\n'
// bytes, a bit a byte; a word begins where a byte that is no white space
// follows one that is, (~space) & (space << 1 | the bit carried in).
void count_bytes(const unsigned char* bytes, std::size_t length, std::uint64_t offset, bool& space_before,
                 text_count& c)
{
    std::size_t i = 0;
    std::uint64_t carry = space_before ? 1 : 0;
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                  four = _mm_set1_epi8(4);
    for (; i + 64 <= length; i += 64) {
        std::uint64_t space = 0, lines = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * q));
            const __m128i control = _mm_sub_epi8(v, tab);  // \t .. \r become 0 .. 4
            const __m128i s = _mm_or_si128(_mm_cmpeq_epi8(v, blank),
                                           _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
            space |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(s))) << (16 * q);
            lines |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline))))
                     << (16 * q);
        }
        c.words += static_cast<std::uint64_t>(std::popcount(~space & (space << 1 | carry)));
        carry = space >> 63;
        if (lines) {
            c.lines += static_cast<std::uint64_t>(std::popcount(lines));
            c.line_start = offset + i + static_cast<std::uint64_t>(64 - std::countl_zero(lines));
        }
    }
#endif
    for (; i < length; ++i) {
        const bool space = is_space(bytes[i]);
        c.words += !space && carry;
        carry = space;
        if (bytes[i] == '\n') {
            ++c.lines;
            c.line_start = offset + i + 1;
        }
    }
    space_before = carry != 0;
}

}  // namespace

text_count count_text(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity)
{
    text_count c;
    bool space_before = true;  // the range's first byte begins a word
    for (std::uint64_t at = begin; at < end;) {
        const std::uint64_t want = std::min<std::uint64_t>(capacity, end - at);
        const ssize_t got = read_at(fd, buffer, static_cast<std::size_t>(want), at);
        if (got < 0) {
            c.error = errno;
            return c;
        }
        if (got == 0) {
            c.short_read = true;
            return c;
        }
        count_bytes(reinterpret_cast<const unsigned char*>(buffer), static_cast<std::size_t>(got), at,
                    space_before, c);
        at += static_cast<std::uint64_t>(got);
    }
    return c;
}

text_count followed_by(const text_count& first, const text_count& second)
{
    text_count c;
    c.words = first.words + second.words;
    c.lines = first.lines + second.lines;
    c.line_start = second.lines > 0 ? second.line_start : first.line_start;
    c.error = first.error ? first.error : second.error;
    c.short_read = first.short_read || second.short_read;
    return c;
}

place place_after(const place& at, std::uint64_t begin, std::uint64_t end, std::uint64_t origin,
                  const text_count& c)
{
    place p;
    p.offset = at.offset + (end - begin);
    p.line = at.line + c.lines;
    const std::uint64_t line_start = c.lines > 0 ? c.line_start - origin : at.offset - (at.column - 1);
    p.column = p.offset - line_start + 1;
    return p;
}

std::uint64_t word_start_from(int fd, std::uint64_t from, std::uint64_t end, char* buffer,
                              std::size_t capacity)
{
    if (from == 0 || from >= end)
        return std::min(from, end);
    // From the byte before `from`, whose being white space decides.
    for (std::uint64_t at = from - 1; at < end;) {
        const std::uint64_t want = std::min<std::uint64_t>(capacity, end - at);
        const ssize_t got = read_at(fd, buffer, static_cast<std::size_t>(want), at);
        if (got <= 1)
            return end;
        for (ssize_t i = 1; i < got; ++i)
            if (is_space(static_cast<unsigned char>(buffer[i - 1])) &&
                !is_space(static_cast<unsigned char>(buffer[i])))
                return at + static_cast<std::uint64_t>(i);
        at += static_cast<std::uint64_t>(got - 1);
    }
    return end;
}

}  // namespace sysfile

namespace sysfile {

void cut_shares(int fd, std::uint64_t begin, std::uint64_t end, unsigned parts, const double* weights,
                std::uint64_t* starts, char* buffer, std::size_t capacity)
{
    double sum = 0;
    for (unsigned p = 0; p < parts; ++p)
        sum += weights[p];
    const std::uint64_t span = end > begin ? end - begin : 0;
    double reached = 0;
    starts[0] = begin;
    for (unsigned p = 1; p < parts; ++p) {
        reached += weights[p - 1];
        const auto nominal = begin + static_cast<std::uint64_t>(static_cast<double>(span) * (reached / sum));
        starts[p] = word_start_from(fd, std::max(nominal, starts[p - 1]), end, buffer, capacity);
    }
}

}  // namespace sysfile
