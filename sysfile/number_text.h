// Numbers as text, the way "%lg" prints them.
#pragma once

#include <cstddef>

namespace sysfile {

// The significant digits "%lg" writes, and so those of the solution file
// unless others are asked for.
inline constexpr int default_digits = 6;

// Room enough for any double printed with "%lg" ("-2.22507e-308").
inline constexpr std::size_t number_text_capacity = 32;

// Writes `value` to `out` exactly as printf("%lg") does in the C locale,
// without a terminator, and returns the number of bytes written.
std::size_t format_number(double value, char* out);

}  // namespace sysfile
