// A number too long for the scanner's buffer, read in bounded memory.
//
// The conversions take the longest run of bytes that is, or begins, a
// number: for "%lg" an optional sign, then digits with at most one point
// and, after a digit, an exponent (e or E, an optional sign, digits), or
// after "0x" hexadecimal digits with at most one point and a binary
// exponent (p or P, an optional sign, decimal digits); for "%ld" an
// optional sign and decimal digits.  Only such a run can be longer than a
// few bytes (inf, infinity and nan are not), and however long it is, its
// value is fixed by little: its sign, its first significant digits, whether
// any non-zero digit follows them, and the power of the base that scales
// them.  A digest keeps exactly that, taking the run's bytes as they come
// and dropping them, and then writes two short texts that stand for the
// run: one of the same shape (the same sign, point and exponent marks,
// each run of digits one digit long), on which the standard conversion
// tells whether the run converts, and one of the same value, which it
// converts to the same double.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sysfile {

enum class number_kind : unsigned char { floating, integer };  // "%lg", "%ld"

struct long_number {
    // Significant digits kept.  A decimal rounds to the nearest double
    // (ties to even), so its double changes only where it crosses a
    // midpoint between two neighbouring doubles, or the one beyond which it
    // overflows.  Each midpoint is a dyadic number whose decimal expansion
    // ends; the longest are the odd multiples of 2^-1075 just below
    // 2^-1021, with 768 significant digits (the doubles themselves have at
    // most 767).  Two decimals x and y of one magnitude, 10^e <= x, y <
    // 10^(e+1), that agree in their first K significant digits and in
    // whether any non-zero digit follows them, lie in one interval
    // [t, t + 10^(e-K+1)), t their common first K digits, and either both
    // equal t or neither does.  A number of at most K significant digits
    // that is not below 10^e is a multiple of 10^(e-K+1), so none lies
    // strictly inside that interval: for K >= 768, x and y lie on the same
    // side of every midpoint and round alike.  So the first 800 digits, and
    // a digit 1 after them for any non-zero digit dropped, round as the
    // whole run does.  The same holds in base 16, where a midpoint's 54
    // bits span 15 digits at most: 32 keep the same margin.  "%ld" needs
    // 20 significant digits: any more overflow as those do.
    static constexpr std::size_t decimal_digits = 800;
    static constexpr std::size_t hexadecimal_digits = 32;
    static constexpr std::size_t integer_digits = 20;
    // Room for either text, the byte that ends the run included.
    static constexpr std::size_t text_capacity = decimal_digits + 64;

    number_kind kind = number_kind::floating;
    unsigned char stage = 0;      // where in the run the next byte falls
    bool hexadecimal = false;     // after "0x"
    char sign = 0;                // '+', '-', or 0
    bool digits_before_point = false;
    bool point = false;
    bool digits_after_point = false;
    char exponent_mark = 0;       // e, E, p or P as written, or 0
    char exponent_sign = 0;
    bool exponent_digits = false;

    // The value: 0.kept (in the base) times base^scale, plus a little more
    // when dropped_nonzero, times 10^exponent (2^exponent after "0x").
    // Counts stop at count_limit, which no real stream reaches (2^60
    // bytes): past it they are as good as endless, and the sums below
    // cannot overflow.
    static constexpr std::int64_t count_limit = std::int64_t{1} << 60;
    char kept[decimal_digits] = {};
    std::size_t kept_count = 0;
    bool dropped_nonzero = false;
    std::int64_t scale = 0;
    std::int64_t exponent = 0;    // its magnitude; the sign is exponent_sign

    explicit long_number(number_kind k) : kind(k) {}
};

// Takes the bytes [first, last) of the run as far as they belong to it.
// Returns how many did: fewer than last - first when a byte ends the run.
std::size_t take_bytes(long_number& n, const char* first, const char* last);

// The text of the same shape, written to `out` (long_number::text_capacity
// bytes), without a terminator; returns its length.
std::size_t shape_text(const long_number& n, char* out);

// The text of the same value, likewise.
std::size_t value_text(const long_number& n, char* out);

// Whether a "%ld" number written as `text` (an optional sign and digits)
// lies beyond the range of a long, so that its conversion gives LONG_MAX or
// LONG_MIN instead of its value.
bool beyond_long(const char* text, std::size_t length);

}  // namespace sysfile
