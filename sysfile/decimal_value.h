// The correctly rounded double of a decimal number without a sign: digits
// with an optional point (at least one digit), then an optional exponent
// (e or E, an optional sign, digits).
//
// The conversion is the one the build found (CMake says which): fast_float,
// else the standard library's std::from_chars, else strtod, which gives what
// fscanf itself gives.
#pragma once

#if HSOLVE_DECIMAL_FAST_FLOAT
#include <fast_float/fast_float.h>
#include <system_error>
#elif HSOLVE_DECIMAL_FROM_CHARS
#include <charconv>
#include <system_error>
#else
#include <cstdlib>
#endif

namespace sysfile {

// Converts the number that begins at `first` (a digit or a point), reading
// no further than `last`, which must point at a byte that is no part of a
// number.  Returns where the number ends, with its value in `value`; null
// when the bytes at `first` begin no number, or when the conversion leaves
// a value beyond the double range to the caller.
[[gnu::always_inline]] inline const char* decimal_value(const char* first, const char* last,
                                                        double& value)
{
#if HSOLVE_DECIMAL_FAST_FLOAT
    const fast_float::from_chars_result r = fast_float::from_chars(first, last, value);
    return r.ec == std::errc{} ? r.ptr : nullptr;
#elif HSOLVE_DECIMAL_FROM_CHARS
    const std::from_chars_result r = std::from_chars(first, last, value);
    return r.ec == std::errc{} ? r.ptr : nullptr;
#else
    (void)last;
    char* end;
    value = std::strtod(first, &end);
    return end == first ? nullptr : end;
#endif
}

}  // namespace sysfile
