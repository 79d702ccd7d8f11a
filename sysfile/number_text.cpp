#include "sysfile/number_text.h"

#include <charconv>

namespace sysfile {

// "%lg" is the general format with six significant digits; std::to_chars
// in that format and precision prints the same bytes, infinities and NaNs
// (with their sign) included.
std::size_t format_number(double value, char* out)
{
    const std::to_chars_result r =
        std::to_chars(out, out + number_text_capacity, value, std::chars_format::general, 6);
    return static_cast<std::size_t>(r.ptr - out);
}

}  // namespace sysfile
