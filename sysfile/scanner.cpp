#include "sysfile/scanner.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

namespace sysfile {

scanner::scanner(std::FILE* in)
    : stream(in), data(inline_data), capacity(initial_capacity)
{
    inline_data[0] = 0;
}

namespace {

// White space, as the conversions skip it in the C locale: blank, \t, \n,
// \v, \f and \r.
bool is_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(unsigned char c)
{
    return static_cast<unsigned>(c - '0') < 10u;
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

// Room for at least one more byte, keeping data[keep .. end): what lies
// before `keep` is dropped, and a buffer full of kept bytes is doubled.
bool make_room(scanner& s, std::size_t keep)
{
    if (keep > 0)
        discard(s, keep);
    if (s.end < s.capacity)
        return true;
    if (s.capacity > (std::numeric_limits<std::size_t>::max() - 1) / 2) {
        s.out_of_memory = true;
        return false;
    }
    const std::size_t capacity = s.capacity * 2;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity + 1]);
    if (!bigger) {
        s.out_of_memory = true;
        return false;
    }
    std::memcpy(bigger.get(), s.data, s.end + 1);
    s.grown = std::move(bigger);
    s.data = s.grown.get();
    s.capacity = capacity;
    return true;
}

// Bytes that the stream holds in its own buffer: taking them never waits.
std::size_t stream_buffered(std::FILE* f)
{
#if defined(__GLIBC__)
    return static_cast<std::size_t>(f->_IO_read_end - f->_IO_read_ptr);
#else
    (void)f;
    return 0;
#endif
}

// Appends the stream's next byte, waiting for it if need be, and then every
// byte the stream has buffered that fits.  Keeps data[keep .. end), moved
// to the front when a byte came.  False when none came: the stream has
// ended (or failed to read), or there is no room for a longer token.
bool refill(scanner& s, std::size_t keep)
{
    s.out_of_memory = false;
    if (s.stream_done)
        return false;
    const int c = std::getc(s.stream);
    if (c == EOF) {
        s.stream_done = true;
        if (std::ferror(s.stream))
            s.stream_error = errno;
        return false;
    }
    if (!make_room(s, keep)) {
        std::ungetc(c, s.stream);
        return false;
    }
    s.data[s.end++] = static_cast<char>(c);
    const std::size_t more = std::min(stream_buffered(s.stream), s.capacity - s.end);
    if (more > 0)
        s.end += std::fread(s.data + s.end, 1, more, s.stream);
    s.data[s.end] = 0;
    return true;
}

// More bytes after data[pos] for a token that reaches the buffer's end:
// one more refill for a short token, so that nothing is read that the
// conversion does not need, and twice as many bytes for a token of
// several kilobytes, so that scanning it again each time costs time in
// proportion to its length.  False when there is no memory for them.
bool read_ahead(scanner& s)
{
    constexpr std::size_t long_token = 4096;
    const std::size_t have = s.end - s.pos;
    const std::size_t want = have < long_token ? have + 1 : 2 * have;
    while (s.end - s.pos < want && refill(s, s.pos)) {
    }
    return !s.out_of_memory;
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
void record_failure(scanner& s, bool at_end)
{
    read_failure& f = s.failure;
    f = read_failure{};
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
}

// The number that the standard conversion reads with `format` from the
// bytes at data[pos].  It is given a window of the buffered bytes, and it
// runs again on a window twice as long (reading more of the stream when the
// buffer holds no more) as long as it reads to the window's end before the
// data's end.  So it sees exactly the bytes that it sees on the stream, and
// no byte is read from the stream that it does not need.
template <class T>
bool standard_conversion(scanner& s, const char* format, T& value)
{
    constexpr std::size_t first_window = 64;
    std::size_t window = std::min(first_window, s.end - s.pos);
    for (;;) {
        T v{};
        int got = 0;
        long used = -1;
        if (std::FILE* f = fmemopen(s.data + s.pos, window, "r")) {
            got = std::fscanf(f, format, &v);
            used = std::ftell(f);
            std::fclose(f);
        }
        if (used < 0) {  // no memory for the stream
            record_failure(s, false);
            return false;
        }
        const auto consumed = static_cast<std::size_t>(used);
        const bool window_exhausted = consumed == window;
        if (window_exhausted && s.pos + window == s.end && !read_ahead(s)) {
            record_failure(s, false);
            return false;
        }
        if (window_exhausted && s.pos + window < s.end) {
            window = window <= (s.end - s.pos) / 2 ? window * 2 : s.end - s.pos;
            continue;
        }
        if (got == 1)
            value = v;
        else
            record_failure(s, false);
        s.pos += consumed;
        return got == 1;
    }
}

// A number of the common shape: [sign] digits [. digits] [e|E [sign] digits]
// with at least one digit before the exponent.  `end` is where the scan
// stopped: just after the shape when it matched, else at the byte that
// broke it.
struct common_shape {
    bool matched = false;
    const unsigned char* end = nullptr;
    bool negative = false;
    std::uint64_t mantissa = 0;  // the digits without the point, when few
    std::size_t digits = 0;      // how many digits the mantissa has
    long exponent = 0;           // the power of ten applied to the mantissa
};

[[gnu::always_inline]] inline common_shape scan_common_shape(const unsigned char* p)
{
    common_shape c;
    c.negative = *p == '-';  // without branches: the signs of data come at random
    p += c.negative | (*p == '+');
    const unsigned char* first = p;
    std::uint64_t m = 0;
    while (is_digit(*p))
        m = m * 10 + (*p++ - '0');
    std::size_t fraction = 0;
    if (*p == '.') {
        const unsigned char* point = ++p;
        while (is_digit(*p))
            m = m * 10 + (*p++ - '0');
        fraction = static_cast<std::size_t>(p - point);
        c.digits = static_cast<std::size_t>(point - 1 - first) + fraction;
    } else {
        c.digits = static_cast<std::size_t>(p - first);
    }
    c.end = p;
    if (c.digits == 0)
        return c;
    long e = 0;
    if ((*p | 0x20) == 'e') {
        ++p;
        bool negative_exponent = false;
        if (*p == '-' || *p == '+')
            negative_exponent = *p++ == '-';
        const unsigned char* exponent_digits = p;
        while (is_digit(*p)) {
            if (e < 100000)  // far beyond any exponent a double can take
                e = e * 10 + (*p - '0');
            ++p;
        }
        c.end = p;
        if (p == exponent_digits)
            return c;
        if (negative_exponent)
            e = -e;
    }
    c.matched = true;
    c.mantissa = m;
    c.exponent = e - static_cast<long>(std::min<std::size_t>(fraction, 100000));
    return c;
}

// A mantissa of at most 2^53 and a power of ten of at most 22 are both
// exact doubles, so one multiplication or division rounds the value
// correctly.  Other values go through std::from_chars, which also rounds
// correctly; it reports values beyond the double range, which the standard
// conversion then gives.
[[gnu::always_inline]] inline bool convert_common_shape(const common_shape& c, const unsigned char* start,
                                                     double& value)
{
    static constexpr double powers_of_ten[] = {
        1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (c.digits <= 19 && c.mantissa <= (std::uint64_t{1} << 53) && c.exponent >= -22 &&
        c.exponent <= 22) {
        const auto m = static_cast<double>(c.mantissa);
        const double v = c.exponent >= 0 ? m * powers_of_ten[c.exponent]
                                         : m / powers_of_ten[-c.exponent];
        value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^
                                      (std::uint64_t{c.negative} << 63));
        return true;
    }
    const char* first = reinterpret_cast<const char*>(start + (*start == '+'));
    const char* last = reinterpret_cast<const char*>(c.end);
    double v;
    const std::from_chars_result r = std::from_chars(first, last, v);
    if (r.ec != std::errc{} || r.ptr != last)
        return false;
    value = v;
    return true;
}

}  // namespace

// A token of the common shape that ends at white space or at the end of
// the data is the whole of what the standard conversion takes, and its
// value is the correctly rounded one.  Anything else goes to the standard
// conversion.
bool read_double(scanner& s, double& value)
{
    if (!skip_space(s)) {
        s.token = s.pos;
        record_failure(s, true);
        return false;
    }
    for (;;) {
        s.token = s.pos;
        const auto* start = reinterpret_cast<const unsigned char*>(s.data + s.pos);
        const common_shape c = scan_common_shape(start);
        const auto* data_end = reinterpret_cast<const unsigned char*>(s.data + s.end);
        if (c.end == data_end && !s.stream_done) {
            if (read_ahead(s))  // and scan again, to the end of the data
                continue;
            record_failure(s, false);
            return false;
        }
        if (c.matched && (c.end == data_end || is_space(*c.end)) &&
            convert_common_shape(c, start, value)) {
            s.pos += static_cast<std::size_t>(c.end - start);
            return true;
        }
        return standard_conversion(s, "%lg", value);
    }
}

// The common cases in place, without a call per number: an integer of at
// most 19 digits (exact in 64 bits, so one conversion to double rounds it
// correctly), and any other token of the common shape, each with white
// space after it in the buffer.
std::size_t read_doubles(scanner& s, double* values, std::size_t count)
{
    const auto* data = reinterpret_cast<const unsigned char*>(s.data);
    const unsigned char* next = data + s.pos;
    const unsigned char* token = data + s.token;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* start = next;
        while (is_space(*start))  // data[end] == 0 stops it
            ++start;
        const bool negative = *start == '-';
        const unsigned char* digits = start + (negative | (*start == '+'));
        const unsigned char* p = digits;
        std::uint64_t m = 0;
        while (is_digit(*p))
            m = m * 10 + (*p++ - '0');
        const auto length = static_cast<std::size_t>(p - digits);
        if (is_space(*p) && length - 1 < 19) {  // and so p < data + end
            values[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(m)) ^
                                              (std::uint64_t{negative} << 63));
            token = start;
            next = p;
            continue;
        }
        const common_shape c = scan_common_shape(start);
        if (c.matched && c.end != data + s.end && is_space(*c.end) &&
            convert_common_shape(c, start, values[i])) {
            token = start;
            next = c.end;
            continue;
        }
        s.pos = static_cast<std::size_t>(next - data);
        if (!read_double(s, values[i]))
            return i;
        data = reinterpret_cast<const unsigned char*>(s.data);
        next = data + s.pos;
        token = data + s.token;
    }
    s.pos = static_cast<std::size_t>(next - data);
    s.token = static_cast<std::size_t>(token - data);
    return count;
}

bool read_long(scanner& s, long& value)
{
    if (!skip_space(s)) {
        s.token = s.pos;
        record_failure(s, true);
        return false;
    }
    s.token = s.pos;
    return standard_conversion(s, "%ld", value);
}

void refuse_last(scanner& s)
{
    const std::size_t length = s.pos - s.token;
    s.pos = s.token;
    record_failure(s, false);  // may move the buffer, and s.pos with it
    s.failure.value_refused = true;
    s.pos += length;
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
