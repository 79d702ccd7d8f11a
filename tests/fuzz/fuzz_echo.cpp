// The input is any file read back by the listing-mode echo.  The echo must
// end, stay inside the input, and be stable: echoing its own output gives
// the same text again.  Each number is written with "%lg ", six significant
// digits, and a double holds more than six digits, so the text read back
// prints the same; except below 1e-317, where subnormal doubles are spaced
// 2^-1074 apart, coarser than the sixth digit.  There a number may print
// differently the second time (1e-318 reads back as 9.99999e-319), but
// both texts must read back as the same double or its neighbour.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memstream.h"
#include "sysfile/sysfile.h"

namespace {

std::string echo(const std::string& text)
{
    return through_memory(text, [](std::FILE* in, std::FILE* out) { sysfile::echo_numbers(in, out); });
}

// Whether two numbers of the echo, `a` printed once and `b` printed from it
// read back, are the same text or, deep in the subnormals, the same value
// to within one step of 2^-1074.
bool same_number(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    const double x = std::strtod(a.c_str(), nullptr);
    const double y = std::strtod(b.c_str(), nullptr);
    const double step = std::ldexp(1.0, -1074);
    return std::fabs(x) < 1e-317 && std::fabs(y) < 1e-317 && std::fabs(x - y) <= step;
}

// Whether `twice`, the echo of `once`, holds the same numbers.
bool stable(const std::string& once, const std::string& twice)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < once.size() && j < twice.size()) {
        const std::size_t end_i = once.find(' ', i);
        const std::size_t end_j = twice.find(' ', j);
        if (end_i == std::string::npos || end_j == std::string::npos)
            return false;
        if (!same_number(once.substr(i, end_i - i), twice.substr(j, end_j - j)))
            return false;
        i = end_i + 1;
        j = end_j + 1;
    }
    return i == once.size() && j == twice.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string once = echo(std::string(reinterpret_cast<const char*>(data), size));
    if (!once.empty() && once.back() != ' ')
        std::abort();
    if (!stable(once, echo(once))) {
        std::fprintf(stderr, "echo is not stable: [%s] -> [%s]\n", once.c_str(), echo(once).c_str());
        std::abort();
    }
    return 0;
}
