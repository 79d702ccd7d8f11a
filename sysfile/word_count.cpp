/*
 * Counts the words and '\n' bytes of a file range, read with pread in buffer-sized chunks. Each
 * 64-byte block becomes bit masks via AVX2 or SSE2 where available, and the tail is finished byte
 * by byte, with a carry bit linking blocks and chunks. followed_by and place_after turn counts
 * summed over earlier shares into a share's first place. word_start_from and cut_shares pick
 * boundaries so each share begins with a word after white space.
 */
#include "sysfile/word_count.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sysfile {

namespace {

bool is_space(unsigned char c)
{
    // Bytes 9 to 13 are \t, \n, \v, \f and \r.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// pread, again where a signal interrupted it: the bytes read, 0 at the
// file's end, -1 on an error.
ssize_t read_at(int fd, char* buffer, std::size_t count, std::uint64_t offset)
{
    ssize_t got;
    // Only EINTR is retried; any other error returns -1 with errno left for the caller.
    do
        got = pread(fd, buffer, count, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

// The counts of bytes[0 .. length), which lie at `offset` of the file;
// `carry` is 1 when the byte before them is white space, and becomes 1
// when their last is.  Lines are counted where `lines` asks.
//
// In blocks of 64 bytes: a mask of the white space and one of the '\n'
// bytes, a bit a byte; a word begins where a byte that is no white space
// follows one that is, (~space) & (space << 1 | the bit carried in).
// Each vector loop below leaves the bytes after its last whole block to
// the plain loop.

void count_block(std::uint64_t space, std::uint64_t newlines, std::uint64_t offset, std::uint64_t& carry,
                 text_count& c)
{
    // Shifting space left by one puts each byte's predecessor under it, and carry supplies byte
    // 0's predecessor from the previous block, so a set bit marks a non-space byte after white
    // space.
    c.words += static_cast<std::uint64_t>(std::popcount(~space & (space << 1 | carry)));
    carry = space >> 63;
    if (newlines) {
        c.lines += static_cast<std::uint64_t>(std::popcount(newlines));
        // 64 - countl_zero is one past the highest set bit: a lone '\n' at byte 5 gives 58 leading
        // zeros, so line_start is offset + 6.
        c.line_start = offset + static_cast<std::uint64_t>(64 - std::countl_zero(newlines));
    }
}

void count_plain(const unsigned char* bytes, std::size_t from, std::size_t length, std::uint64_t offset,
                 std::uint64_t& carry, text_count& c)
{
    for (std::size_t i = from; i < length; ++i) {
        const bool space = is_space(bytes[i]);
        // This is the same rule as count_block, one byte at a time, with carry always 0 or 1.
        c.words += !space && carry;
        carry = space;
        if (bytes[i] == '\n') {
            ++c.lines;
            c.line_start = offset + i + 1;
        }
    }
}

#if defined(__SSE2__)
template <bool lines>
std::size_t count_sse2(const unsigned char* bytes, std::size_t length, std::uint64_t offset, std::uint64_t& carry,
                       text_count& c)
{
    const __m128i blank = _mm_set1_epi8(' '), newline = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t'),
                  four = _mm_set1_epi8(4);
    std::size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        std::uint64_t space = 0, newlines = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * q));
            // Subtracting '\t' wraps the bytes below it to 247 and up, so the unsigned min with 4
            // equals the value only for bytes 9 to 13.
            const __m128i control = _mm_sub_epi8(v, tab);  // \t .. \r become 0 .. 4
            const __m128i s = _mm_or_si128(_mm_cmpeq_epi8(v, blank),
                                           _mm_cmpeq_epi8(_mm_min_epu8(control, four), control));
            // Each 16-byte lane gives 16 mask bits, shifted into place among the block's 64 so
            // that byte i of the block sits at bit i.
            space |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(s))} << (16 * q);
            if (lines)
                newlines |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, newline)))}
                            << (16 * q);
        }
        count_block(space, newlines, offset + i, carry, c);
    }
    // The bytes from i on, fewer than 64, are left to count_plain.
    return i;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HSOLVE_COUNT_AVX2 1
template <bool lines>
[[gnu::target("avx2")]] std::size_t count_avx2(const unsigned char* bytes, std::size_t length,
                                               std::uint64_t offset, std::uint64_t& carry, text_count& c)
{
    const __m256i blank = _mm256_set1_epi8(' '), newline = _mm256_set1_epi8('\n'), tab = _mm256_set1_epi8('\t'),
                  four = _mm256_set1_epi8(4);
    std::size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        std::uint64_t space = 0, newlines = 0;
        for (int q = 0; q < 2; ++q) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + 32 * q));
            const __m256i control = _mm256_sub_epi8(v, tab);
            const __m256i s = _mm256_or_si256(_mm256_cmpeq_epi8(v, blank),
                                              _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control));
            space |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(s))} << (32 * q);
            if (lines)
                newlines |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, newline)))}
                            << (32 * q);
        }
        count_block(space, newlines, offset + i, carry, c);
    }
    return i;
}

bool avx2_here()
{
    // The processor is checked once, and the answer is kept for later calls.
    static const bool here = __builtin_cpu_supports("avx2");
    return here;
}
#endif

template <bool lines>
void count_bytes(const unsigned char* bytes, std::size_t length, std::uint64_t offset, bool& space_before,
                 text_count& c, count_loop loop)
{
    std::uint64_t carry = space_before ? 1 : 0;
    std::size_t done = 0;
#if HSOLVE_COUNT_AVX2
    // widest without AVX2 falls back to SSE2. plain leaves every byte to count_plain, which starts
    // from `done`.
    if (loop == count_loop::widest && avx2_here())
        done = count_avx2<lines>(bytes, length, offset, carry, c);
    else
#endif
#if defined(__SSE2__)
    if (loop != count_loop::plain)
        done = count_sse2<lines>(bytes, length, offset, carry, c);
#endif
    count_plain(bytes, done, length, offset, carry, c);
    // The carry goes back to the caller, so a word split between two chunks is counted once.
    space_before = carry != 0;
}

template <bool lines>
text_count count_range(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity,
                       count_loop loop)
{
    text_count c;
    // A non-space first byte counts as a word beginning, whatever precedes the range in the file.
    bool space_before = true;  // the range's first byte begins a word
    for (std::uint64_t at = begin; at < end;) {
        const std::uint64_t want = std::min<std::uint64_t>(capacity, end - at);
        const ssize_t got = read_at(fd, buffer, static_cast<std::size_t>(want), at);
        if (got < 0) {
            c.error = errno;
            return c;
        }
        // A zero-byte read before `end` means the file is shorter than the range; the counts so
        // far are returned with short_read set.
        if (got == 0) {
            c.short_read = true;
            return c;
        }
        count_bytes<lines>(reinterpret_cast<const unsigned char*>(buffer), static_cast<std::size_t>(got), at,
                           space_before, c, loop);
        at += static_cast<std::uint64_t>(got);
    }
    return c;
}

}  // namespace

text_count count_text(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity,
                      count_loop loop)
{
    return count_range<true>(fd, begin, end, buffer, capacity, loop);
}

text_count count_words(int fd, std::uint64_t begin, std::uint64_t end, char* buffer, std::size_t capacity,
                       count_loop loop)
{
    return count_range<false>(fd, begin, end, buffer, capacity, loop);
}

text_count followed_by(const text_count& first, const text_count& second)
{
    text_count c;
    c.words = first.words + second.words;
    c.lines = first.lines + second.lines;
    // The last line start comes from the later range when it holds a '\n'. The first range's error
    // wins over the second's.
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
    // This gives the place offset where the new place's line begins. With no '\n', it is at's own
    // line start: at offset 96, column 5 gives 92, and a 20-byte range then ends at offset 116,
    // column 25. Otherwise, origin turns the file offset into a place offset.
    const std::uint64_t line_start = c.lines > 0 ? c.line_start - origin : at.offset - (at.column - 1);
    p.column = p.offset - line_start + 1;
    return p;
}

std::uint64_t word_start_from(int fd, std::uint64_t from, std::uint64_t end, char* buffer,
                              std::size_t capacity)
{
    // Offset 0 is taken as a start as it stands, and any `from` at or past end gives end.
    if (from == 0 || from >= end)
        return std::min(from, end);
    // From the byte before `from`, whose being white space decides.
    for (std::uint64_t at = from - 1; at < end;) {
        const std::uint64_t want = std::min<std::uint64_t>(capacity, end - at);
        const ssize_t got = read_at(fd, buffer, static_cast<std::size_t>(want), at);
        // A read of fewer than two bytes has no pair of bytes to test, so the search ends at end.
        if (got <= 1)
            return end;
        for (ssize_t i = 1; i < got; ++i)
            if (is_space(static_cast<unsigned char>(buffer[i - 1])) &&
                !is_space(static_cast<unsigned char>(buffer[i])))
                return at + static_cast<std::uint64_t>(i);
        // Advancing by got - 1 makes this chunk's last byte the first of the next, so a word start
        // across two chunks is still seen.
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
        // The nominal cut is the fraction of the span that the weights so far reach: begin 0, end
        // 1000 and weights 1, 1, 2 give 250 and 500.
        const auto nominal = begin + static_cast<std::uint64_t>(static_cast<double>(span) * (reached / sum));
        // Searching from at least the previous start keeps the starts in order. A cut with no word
        // start after it lands on end, leaving that share empty.
        starts[p] = word_start_from(fd, std::max(nominal, starts[p - 1]), end, buffer, capacity);
    }
}

}  // namespace sysfile
