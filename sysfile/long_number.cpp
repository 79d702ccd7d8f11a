#include "sysfile/long_number.h"

#include <algorithm>
#include <cstring>

namespace sysfile {

namespace {

// Where in the run the next byte falls.
enum : unsigned char {
    at_start,        // a sign may come
    after_sign,      // a first 0 may begin "0x"
    after_zero,      // an x or X makes the run hexadecimal
    in_mantissa,     // digits, one point, an exponent mark
    after_mark,      // the exponent's sign may come
    in_exponent,     // its digits
    ended,
};

// The digit's value in base 16 when `hexadecimal`, else base 10; 16 for a
// byte that is no digit there.
unsigned digit_value(unsigned char c, bool hexadecimal)
{
    if (static_cast<unsigned>(c - '0') < 10u)
        return c - '0';
    const unsigned letter = (c | 0x20u) - 'a';
    return hexadecimal && letter < 6u ? 10 + letter : 16;
}

std::int64_t add_count(std::int64_t count, std::int64_t more)
{
    return std::clamp(count + more, -long_number::count_limit, long_number::count_limit);
}

std::size_t digits_kept(const long_number& n)
{
    if (n.kind == number_kind::integer)
        return long_number::integer_digits;
    return n.hexadecimal ? long_number::hexadecimal_digits : long_number::decimal_digits;
}

// Takes the mantissa's digits from p on; returns where they end.  Leading
// zeros before the point are dropped, after it they lower the scale; every
// digit from the first significant one on before the point raises it.
const char* take_digits(long_number& n, const char* p, const char* last)
{
    const std::size_t keep = digits_kept(n);
    const unsigned base = n.hexadecimal ? 16 : 10;
    bool& seen = n.point ? n.digits_after_point : n.digits_before_point;
    while (p < last) {
        const unsigned v = digit_value(static_cast<unsigned char>(*p), n.hexadecimal);
        if (v >= base)
            break;
        seen = true;
        if (n.kept_count == keep) {
            // Past the digits kept only counts matter: whether one is not 0,
            // and how many lie before the point.
            const char* q = p;
            bool nonzero = false;
            for (unsigned d; q < last && (d = digit_value(static_cast<unsigned char>(*q), n.hexadecimal)) < base; ++q)
                nonzero |= d != 0;
            n.dropped_nonzero |= nonzero;
            if (!n.point)
                n.scale = add_count(n.scale, q - p);
            return q;
        }
        if (n.kept_count == 0 && v == 0) {
            if (n.point)
                n.scale = add_count(n.scale, -1);
        } else {
            if (!n.point)
                n.scale = add_count(n.scale, 1);
            n.kept[n.kept_count++] = *p;
        }
        ++p;
    }
    return p;
}

const char* take_exponent(long_number& n, const char* p, const char* last)
{
    for (; p < last && static_cast<unsigned>(*p - '0') < 10u; ++p) {
        n.exponent_digits = true;
        n.exponent = n.exponent >= long_number::count_limit / 10
                         ? long_number::count_limit
                         : n.exponent * 10 + (*p - '0');
    }
    return p;
}

char* put(char* out, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

char* put_number(char* out, std::int64_t v)
{
    char digits[24];
    std::size_t count = 0;
    const bool negative = v < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *out++ = '-';
    while (count)
        *out++ = digits[--count];
    return out;
}

}  // namespace

std::size_t take_bytes(long_number& n, const char* first, const char* last)
{
    const char* p = first;
    const bool floating = n.kind == number_kind::floating;
    while (p < last && n.stage != ended) {
        const auto c = static_cast<unsigned char>(*p);
        switch (n.stage) {
        case at_start:
            n.stage = after_sign;
            if (c == '+' || c == '-') {
                n.sign = static_cast<char>(c);
                ++p;
            }
            break;
        case after_sign:
            // (inf and nan, which follow here too, are never long.)
            n.stage = in_mantissa;
            if (floating && c == '0') {
                n.stage = after_zero;
                n.digits_before_point = true;  // unless an x follows
                ++p;
            }
            break;
        case after_zero:
            n.stage = in_mantissa;
            if (c == 'x' || c == 'X') {
                n.hexadecimal = true;
                n.digits_before_point = false;
                ++p;
            }
            break;
        case in_mantissa: {
            p = take_digits(n, p, last);
            if (p == last)
                break;
            const char mark = n.hexadecimal ? 'p' : 'e';
            if (floating && *p == '.' && !n.point) {
                n.point = true;
                ++p;
            } else if (floating && (*p | 0x20) == mark && (n.digits_before_point || n.digits_after_point)) {
                n.exponent_mark = *p++;
                n.stage = after_mark;
            } else {
                n.stage = ended;
            }
            break;
        }
        case after_mark:
            n.stage = in_exponent;
            if (c == '+' || c == '-') {
                n.exponent_sign = static_cast<char>(c);
                ++p;
            }
            break;
        default:  // in_exponent
            p = take_exponent(n, p, last);
            if (p < last)
                n.stage = ended;
            break;
        }
    }
    return static_cast<std::size_t>(p - first);
}

std::size_t shape_text(const long_number& n, char* out)
{
    char* p = out;
    if (n.sign)
        *p++ = n.sign;
    if (n.hexadecimal)
        p = put(p, "0x");
    if (n.digits_before_point)
        *p++ = '1';
    if (n.point)
        *p++ = '.';
    if (n.digits_after_point)
        *p++ = '1';
    if (n.exponent_mark)
        *p++ = n.exponent_mark;
    if (n.exponent_sign)
        *p++ = n.exponent_sign;
    if (n.exponent_digits)
        *p++ = '1';
    return static_cast<std::size_t>(p - out);
}

// The value as 0.kept, a 1 after it for the digits dropped, and the power
// that scales it.  The digits have a value between base^(t-1) and base^t
// for a power t; past +-10000 that is beyond the double range either way
// (it overflows, or it lies below half the least subnormal, 2^-1075), so
// the power is cut there.
std::size_t value_text(const long_number& n, char* out)
{
    char* p = out;
    if (n.sign)
        *p++ = n.sign;
    if (n.kept_count == 0)
        return static_cast<std::size_t>(put(p, "0") - out);
    if (n.kind == number_kind::integer) {
        std::memcpy(p, n.kept, n.kept_count);
        return static_cast<std::size_t>(p + n.kept_count - out);
    }
    constexpr std::int64_t limit = 10000;
    const std::int64_t written = n.exponent_sign == '-' ? -n.exponent : n.exponent;
    // Both counts are at most 2^60, so neither sum overflows.
    const std::int64_t power = std::clamp(n.hexadecimal ? 4 * n.scale + written : n.scale + written,
                                          -limit, limit);
    p = put(p, n.hexadecimal ? "0x0." : "0.");
    std::memcpy(p, n.kept, n.kept_count);
    p += n.kept_count;
    if (n.dropped_nonzero)
        *p++ = '1';
    *p++ = n.hexadecimal ? 'p' : 'e';
    return static_cast<std::size_t>(put_number(p, power) - out);
}

bool beyond_long(const char* text, std::size_t length)
{
    const char* p = text;
    const char* const last = text + length;
    const bool negative = p < last && *p == '-';
    p += p < last && (*p == '-' || *p == '+');
    while (p < last && *p == '0')
        ++p;
    const auto digits = static_cast<std::size_t>(last - p);
    const char* const bound = negative ? "9223372036854775808" : "9223372036854775807";
    return digits > 19 || (digits == 19 && std::memcmp(p, bound, 19) > 0);
}

}  // namespace sysfile
