#include "sysfile/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace sysfile {

// "%lg" is the general format with six significant digits; std::to_chars
// in that format and precision prints the same bytes for every finite
// value.  Infinities and NaNs are "inf" and "nan" with their sign, written
// here: some standard libraries add the kind of NaN ("nan(ind)",
// "nan(snan)").  A whole number of at most six digits is printed by "%lg"
// as those digits alone, with its sign ("-0" for -0.0): that common case
// is written directly.
std::size_t format_number(double value, char* out)
{
    if (!std::isfinite(value)) {
        char* p = out;
        if (std::signbit(value))
            *p++ = '-';
        std::memcpy(p, std::isnan(value) ? "nan" : "inf", 3);
        return static_cast<std::size_t>(p + 3 - out);
    }
    if (std::fabs(value) < 1e6 && value == static_cast<double>(static_cast<long>(value))) {
        char* p = out;
        if (std::signbit(value))
            *p++ = '-';
        p = std::to_chars(p, out + number_text_capacity, std::labs(static_cast<long>(value))).ptr;
        return static_cast<std::size_t>(p - out);
    }
    const std::to_chars_result r =
        std::to_chars(out, out + number_text_capacity, value, std::chars_format::general, default_digits);
    return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace sysfile
