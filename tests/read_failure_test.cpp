// What a failed read of a system file records (its place, whether the
// data had ended, which number, the token's first bytes) and the reason
// given for a refused order.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "read_failure_table.h"
#include "reader_streams.h"
#include "sysfile/read_reason.h"
#include "sysfile/scanner.h"
#include "sysfile/sysfile.h"

namespace {

using namespace read_failure_table;
using namespace reader_streams;

class ReadFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(ReadFailure, Recorded)
{
    const failure_case& c = GetParam();
    std::FILE* f = file_holding(c.system);
    sysfile::scanner s(f);
    long n = 0;
    ASSERT_TRUE(sysfile::read_order(s, n));
    std::vector<double> row(static_cast<std::size_t>(n));
    double rhs;
    sysfile::read_failure failure;
    std::size_t i = 0;
    while (i < static_cast<std::size_t>(n) &&
           sysfile::read_equation(s, row.data(), row.size(), rhs, &failure))
        ++i;
    std::fclose(f);
    ASSERT_LT(i, static_cast<std::size_t>(n)) << "the read did not fail";
    EXPECT_EQ(i, c.row);
    EXPECT_EQ(failure.item, c.item);
    EXPECT_EQ(failure.where.line, c.line);
    EXPECT_EQ(failure.where.column, c.column);
    EXPECT_EQ(failure.where.offset, c.offset);
    EXPECT_EQ(failure.at_end, c.at_end);
    EXPECT_FALSE(failure.value_refused);
    EXPECT_EQ(std::string(failure.text, failure.text_length), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines and columns stay right across many refills of the buffer.
TEST(ReadFailureRecord, PlaceFarIntoTheFile)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "1.25 -3 \n";
    text += "  4  oops\n";
    std::FILE* f = file_holding(text);
    sysfile::scanner s(f);
    double v;
    int read = 0;
    while (sysfile::read_double(s, v))
        ++read;
    std::fclose(f);
    EXPECT_EQ(read, 40001);
    EXPECT_EQ(s.failure.where.line, 20001u);
    EXPECT_EQ(s.failure.where.column, 6u);
    EXPECT_EQ(s.failure.where.offset, 20000u * 9 + 5);
    EXPECT_EQ(std::string(s.failure.text, s.failure.text_length), "oops");
}

// A refused order: where it stands, and the reason, which shows an order
// beyond a long as written (its value is the nearest long), cut short when
// it is long.
TEST(ReadFailureRecord, OrderRefused)
{
    const std::string nines(20000, '9');
    const struct {
        std::string system;
        std::string reason;
    } cases[] = {
        {"0 1 2", "order 0 must be at least 1"},
        {"\n  -3\n", "order -3 must be at least 1"},
        {"-0", "order 0 must be at least 1"},
        {"9223372036854775808", "order 9223372036854775808 needs more memory than can be addressed"},
        {" +0009223372036854775808x 1",
         "order +0009223372036854775808 needs more memory than can be addressed"},
        {"-9223372036854775809\n", "order -9223372036854775809 must be at least 1"},
        {nines + " 1", "order " + nines.substr(0, 40) + "... needs more memory than can be addressed"},
    };
    for (const auto& c : cases) {
        std::FILE* f = file_holding(c.system);
        sysfile::scanner s(f);
        long n = 99;
        sysfile::read_failure failure;
        EXPECT_FALSE(sysfile::read_order(s, n, &failure));
        std::fclose(f);
        EXPECT_TRUE(failure.value_refused) << c.system;
        EXPECT_FALSE(failure.at_end) << c.system;
        const std::string text(failure.text, failure.text_length);
        EXPECT_EQ(failure.where.offset, c.system.find(text)) << c.system;
        EXPECT_EQ(sysfile::read_reason(failure, 0, n), c.reason);
    }
    // The largest long itself is an order, however many zeros lead it.
    for (const std::string& system : {std::string("9223372036854775807"), std::string(20000, '0') + "9223372036854775807 1"}) {
        std::FILE* f = file_holding(system);
        sysfile::scanner s(f);
        long n = 0;
        EXPECT_TRUE(sysfile::read_order(s, n));
        EXPECT_EQ(n, std::numeric_limits<long>::max());
        std::fclose(f);
    }
}

}  // namespace
