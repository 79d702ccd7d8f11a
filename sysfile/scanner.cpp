#include "sysfile/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "sysfile/decimal_value.h"
#include "sysfile/long_number.h"
#include "sysfile/scan_buffer.h"

namespace sysfile {

namespace {

// The rest of a long number from a stream whose buffered bytes are not
// known, taken as fscanf takes it, a byte at a time, but straight into the
// digest (a refill a byte would cost several times as much).  The byte
// that ends the number is left in the emptied buffer.
void take_byte_by_byte(scanner& s, long_number& n)
{
    discard(s, s.pos);
    for (int c; (c = getc_unlocked(s.stream)) != EOF; ++s.base) {
        const char byte = static_cast<char>(c);
        if (take_bytes(n, &byte, &byte + 1) == 0) {
            s.data[0] = byte;
            s.data[s.end = 1] = 0;
            return;
        }
    }
    stream_ended(s);
}

// The standard conversion with `format` of text[0 .. length): whether it
// gave a value (into `value`), with the bytes it took in `used`; -1 in
// `used` when there was no memory for it.
template <class T>
bool scan_text(char* text, std::size_t length, const char* format, T& value, long& used)
{
    used = -1;
    int got = 0;
    if (std::FILE* f = fmemopen(text, length, "r")) {
        got = std::fscanf(f, format, &value);
        used = std::ftell(f);
        std::fclose(f);
    }
    return got == 1 && used >= 0;
}

// A number that fills the buffer from data[pos] and may go on, read to its
// end through a digest that holds what fixes its value.  Its shape, with
// the byte that ended it, tells whether the standard conversion takes it;
// its value text gives what that conversion gives.  The scanner then
// stands at that byte, as the conversion on the stream would.
template <class T>
bool long_conversion(scanner& s, const char* format, T& value)
{
    const read_failure head = failure_here(s, false);
    long_number n(std::is_same_v<T, long> ? number_kind::integer : number_kind::floating);
    for (;;) {
        s.pos += take_bytes(n, s.data + s.pos, s.data + s.end);
        if (s.pos < s.end)
            break;
        if (!s.blocks && !s.peek) {
            take_byte_by_byte(s, n);
            break;
        }
        if (!refill(s, s.pos))
            break;
    }
    s.token = s.pos;
    s.token_long = true;
    s.long_token = head;

    char text[long_number::text_capacity];
    const std::size_t shape_length = shape_text(n, text);
    std::size_t length = shape_length;
    if (s.pos < s.end)
        text[length++] = s.data[s.pos];
    T v{};
    long used;
    bool converted = scan_text(text, length, format, v, used) && static_cast<std::size_t>(used) == shape_length;
    if (converted) {
        length = value_text(n, text);
        if (std::is_same_v<T, long>)
            s.beyond_long = beyond_long(text, length);
        converted = scan_text(text, length, format, v, used);
    }
    if (!converted) {
        s.failure = head;
        return false;
    }
    value = v;
    return true;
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
        long used;
        const bool got = scan_text(s.data + s.pos, window, format, v, used);
        if (used < 0) {  // no memory for the stream
            record_failure(s, false);
            return false;
        }
        const auto consumed = static_cast<std::size_t>(used);
        const bool window_exhausted = consumed == window;
        if (window_exhausted && s.pos + window == s.end && !read_ahead(s))
            return long_conversion(s, format, value);
        if (window_exhausted && s.pos + window < s.end) {
            window = window <= (s.end - s.pos) / 2 ? window * 2 : s.end - s.pos;
            continue;
        }
        if (got)
            value = v;
        else
            record_failure(s, false);
        s.pos += consumed;
        return got;
    }
}

// Where a scan of the common shape, [sign] digits [. digits] [e|E [sign]
// digits] with at least one digit before the exponent, stops: just after
// it, or at the byte that breaks it.  Reaching the end of the buffered data
// means that the next byte may still belong to the number.
const unsigned char* common_shape_end(const unsigned char* p)
{
    p += *p == '-' || *p == '+';
    const unsigned char* digits = p;
    while (is_digit(*p))
        ++p;
    const bool point = *p == '.';
    p += point;
    while (is_digit(*p))
        ++p;
    if (p - digits == point || (*p | 0x20) != 'e')
        return p;
    ++p;
    p += *p == '-' || *p == '+';
    while (is_digit(*p))
        ++p;
    return p;
}

// A number of the common shape at `p`, converted into `value`, correctly
// rounded.  Returns where it ends; null when the bytes at `p` begin no such
// number, or its value is left to the standard conversion (beyond the
// double range, where the conversion does not give it).  `last` is the end
// of the buffered data.
[[gnu::always_inline]] inline const unsigned char* common_number(const unsigned char* p,
                                                                 const unsigned char* last,
                                                                 double& value)
{
    const bool negative = *p == '-';  // without branches: the signs of data come at random
    p += negative | (*p == '+');
    if (!is_digit(*p) && *p != '.')  // a second sign, inf, nan, or no number
        return nullptr;
    double v;
    const char* end = decimal_value(reinterpret_cast<const char*>(p),
                                    reinterpret_cast<const char*>(last), v);
    if (end)
        value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^
                                      (std::uint64_t{negative} << 63));
    return reinterpret_cast<const unsigned char*>(end);
}

// Notes whether a conversion that `read` ended inside a word; returns
// `read`.
bool note_joined(scanner& s, bool read)
{
    s.joined = read && s.pos < s.end && !is_space(static_cast<unsigned char>(s.data[s.pos]));
    return read;
}

}  // namespace

// A token of the common shape that ends at white space or at the end of
// the data is the whole of what the standard conversion takes, and its
// value is the correctly rounded one.  Anything else goes to the standard
// conversion.  A token that reaches the end of the buffered data is read
// to its end before it is converted, once: from a stream taken a byte at
// a time, a conversion at every byte would cost the token's length again
// and again.
bool read_double(scanner& s, double& value)
{
    s.joined = false;
    if (!skip_space(s)) {
        s.token = s.pos;
        record_failure(s, true);
        return false;
    }
    for (;;) {
        s.token = s.pos;
        const auto* start = reinterpret_cast<const unsigned char*>(s.data + s.pos);
        const auto* data_end = reinterpret_cast<const unsigned char*>(s.data + s.end);
        if (!s.stream_done && common_shape_end(start) == data_end) {
            if (read_ahead(s))  // and scan again, to the end of the data
                continue;
            return note_joined(s, long_conversion(s, "%lg", value));
        }
        double v;
        const unsigned char* end = common_number(start, data_end, v);
        if (end && (end == data_end ? s.stream_done : is_space(*end))) {
            value = v;
            s.pos += static_cast<std::size_t>(end - start);
            return true;
        }
        return note_joined(s, standard_conversion(s, "%lg", value));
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
        double v;
        const unsigned char* end = common_number(start, data + s.end, v);
        if (end && end != data + s.end && is_space(*end)) {
            values[i] = v;
            token = start;
            next = end;
            continue;
        }
        s.pos = static_cast<std::size_t>(next - data);
        if (!read_double(s, values[i]))
            return i;
        if (s.joined && s.stop_after_joined)
            return i + 1;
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
    s.token_long = false;
    s.beyond_long = false;
    if (!skip_space(s)) {
        s.token = s.pos;
        record_failure(s, true);
        return false;
    }
    s.token = s.pos;
    const bool read = standard_conversion(s, "%ld", value);
    if (read && !s.token_long)
        s.beyond_long = beyond_long(s.data + s.token, s.pos - s.token);
    return read;
}

void refuse_last(scanner& s)
{
    if (s.token_long) {
        s.failure = s.long_token;
    } else {
        const std::size_t length = s.pos - s.token;
        s.pos = s.token;
        record_failure(s, false);  // may move the buffer, and s.pos with it
        s.pos += length;
        if (s.failure.text_length > length) {  // the text the conversion took
            s.failure.text_length = length;
            s.failure.text_cut = false;
        }
    }
    s.failure.value_refused = true;
    s.failure.beyond_long = s.beyond_long;
}

}  // namespace sysfile
