// The echo's printing of numbers against printf's "%lg".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sysfile/number_text.h"

namespace {

// The echo prints with std::to_chars what "%lg" prints: every special
// value, exact ties of the sixth digit, both exponent widths, subnormals,
// and random bit patterns.
TEST(NumberText, SameBytesAsPrintf)
{
    // The list holds signed zeros, infinities and NaNs, the subnormal and normal limits, and
    // values at the switch between fixed and exponent form and at exact ties of the sixth
    // significant digit.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  INFINITY,
                                  -INFINITY,
                                  NAN,
                                  -NAN,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  1e-5,
                                  1e-4,
                                  0.000099999949999,
                                  999999.5,
                                  999999.4,
                                  999999,
                                  999998,
                                  1e6,
                                  1e6 + 1,
                                  0.5,
                                  1234565,
                                  1234575,
                                  9999995,
                                  1e100,
                                  1e-100,
                                  2.5e-310};
    // Small odd mantissas times every power of two from 2^-1075 to 2^1024 reach subnormals, values
    // that round to zero and values that overflow to infinity.
    for (int e = -1075; e <= 1024; ++e)
        for (int m : {1, 3, 5, 7, 25, 125, 625})
            values.push_back(std::ldexp(m, e));
    // Halves, quarters and 1024ths are exact in binary, so many of them lie exactly on a rounding
    // tie, and 1e6 + 5k runs past six digits.
    for (int k = 0; k < 200000; ++k)
        values.insert(values.end(), {k + 0.5, k * 0.25, k / 1024.0, 1000000.0 + k * 5.0});
    // The fixed seed makes a failure repeat, and memcpy takes the 64 random bits as a double, so
    // any exponent and NaN payload can occur.
    std::mt19937_64 rng(3);
    for (int k = 0; k < 200000; ++k) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    // All mismatches are counted, but only the first ten are reported, so one systematic error
    // does not flood the output.
    int differ = 0;
    for (double v : values)
        for (double x : {v, -v}) {
            char expected[64];
            const int n = std::snprintf(expected, sizeof expected, "%lg", x);
            char got[sysfile::number_text_capacity];
            // The output is compared by the returned length rather than as a C string.
            const std::size_t length = sysfile::format_number(x, got);
            if (std::string(got, length) != std::string(expected, static_cast<std::size_t>(n)) &&
                ++differ <= 10)
                ADD_FAILURE() << std::hexfloat << x << ": [" << std::string(got, length)
                              << "] instead of [" << expected << "]";
        }
    EXPECT_EQ(differ, 0);
}

}  // namespace
