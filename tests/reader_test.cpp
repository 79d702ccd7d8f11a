// The scanner against fscanf on the same bytes: for every conversion the
// same value bit for bit, the same success or failure (end of data
// included), and the same place where the next conversion starts, over a
// regular file, a pipe and a FIFO, each read with and without looking into
// the C library's FILE; and that it waits on a pipe for no byte it does
// not need.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "reader_streams.h"
#include "sysfile/scanner.h"

namespace {

using namespace reader_streams;

// One conversion: 'g' for "%lg", 'd' for "%ld"; the scanner does 'm' with
// read_doubles (its path for many numbers), fscanf as 'g'.
struct outcome {
    int got;             // 1, 0, or EOF
    std::uint64_t bits;  // what the destination holds afterwards
    long position;       // where the next conversion starts
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o)
{
    return os << "{got " << o.got << ", bits " << std::hex << o.bits << std::dec << ", at "
              << o.position << "}";
}

constexpr std::uint64_t untouched = 0x5555555555555555u;

// fscanf on a file holding the bytes.  After the last conversion the rest
// of the file is read, so that the position is checked beyond ftell too.
std::vector<outcome> by_fscanf(const std::string& bytes, const std::string& ops, std::string& rest)
{
    std::FILE* f = file_holding(bytes);
    std::vector<outcome> out;
    for (char op : ops) {
        std::uint64_t bits = untouched;
        int got;
        if (op != 'd') {
            double v;
            std::memcpy(&v, &bits, sizeof v);
            got = std::fscanf(f, "%lg", &v);
            std::memcpy(&bits, &v, sizeof v);
        } else {
            long v;
            std::memcpy(&v, &bits, sizeof v);
            got = std::fscanf(f, "%ld", &v);
            std::memcpy(&bits, &v, sizeof v);
        }
        out.push_back({got, bits, std::ftell(f)});
    }
    rest = rest_of(f);
    std::fclose(f);
    return out;
}

// The scanner on `stream`; got is EOF where the scanner says the data ended.
std::vector<outcome> by_scanner(std::FILE* stream, const reading_way& way, const std::string& ops,
                                std::string& rest, const std::string& bytes)
{
    sysfile::scanner s(stream, way.peek, way.capacity);
    std::vector<outcome> out;
    for (char op : ops) {
        std::uint64_t bits = untouched;
        bool ok;
        if (op != 'd') {
            double v;
            std::memcpy(&v, &bits, sizeof v);
            ok = op == 'g' ? sysfile::read_double(s, v) : sysfile::read_doubles(s, &v, 1) == 1;
            std::memcpy(&bits, &v, sizeof v);
        } else {
            long v;
            std::memcpy(&v, &bits, sizeof v);
            ok = sysfile::read_long(s, v);
            std::memcpy(&bits, &v, sizeof v);
        }
        const int got = ok ? 1 : s.failure.at_end ? EOF : 0;
        if (!ok) {
            const sysfile::read_failure& f = s.failure;
            EXPECT_EQ(std::string(f.text, f.text_length),
                      bytes.substr(f.where.offset, f.text_length))
                << "failure text, at " << f.where.offset << " of [" << bytes << "]";
        }
        out.push_back({got, bits, static_cast<long>(sysfile::current_place(s).offset)});
    }
    const auto at = static_cast<std::size_t>(out.empty() ? 0 : out.back().position);
    rest = at <= bytes.size() ? bytes.substr(at) : "(beyond the data)";
    return out;
}

// fscanf on a file against the scanner in every way (or in those given).
void expect_same(const std::string& bytes, const std::string& ops,
                 std::span<const reading_way> ways = every_way)
{
    std::string rest_expected;
    const std::vector<outcome> expected = by_fscanf(bytes, ops, rest_expected);
    for (const reading_way& way : ways) {
        std::string rest_got;
        std::vector<outcome> got;
        {
            const fed_stream in(bytes, way.kind);
            got = by_scanner(in.f, way, ops, rest_got, bytes);
        }
        const auto shown = bytes.size() <= 200 ? bytes : bytes.substr(0, 200) + "...";
        EXPECT_EQ(got, expected) << way << ": bytes [" << shown << "], conversions " << ops;
        EXPECT_EQ(rest_got, rest_expected) << way << ": bytes [" << shown << "], conversions " << ops;
    }
}

// Every form a number or a near-number can take, and tokens that are none.
const std::string awkward_tokens[] = {
    // common shape
    "0", "-0", "+0", "7", "-7", "+7", "007", "1.5", "-1.5", "1.", ".5", "-.5", "+.5", "1e5",
    "1E5", "1e+5", "1e-5", "-1.25e-3", "0.1", "3.14159265358979311599796346854",
    "0.30000000000000004", "9007199254740993", "123456789012345678901234567890",
    "1e22", "1e23", "4.9e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308", "1e309",
    "-1e309", "1e-400", "-1e-400", "0e999999", "1e99999999999", "0.000000000000000000001",
    "00000000000000000000000000001", "9223372036854775807", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "99999999999999999999",
    // ends inside the token, or a prefix that is no number
    "1e5x", "1e", "1e+", "1e-", "1e+x", "1.5e", "1..5", "1.5.5", "2.5", "1,5", "1e5e5",
    "-", "+", "--1", "+-1", ".", "-.", ".e1", "e5", "x", ",", "-x",
    // hexadecimal
    "0x", "0X", "0x1p3", "0x1.8p1", "-0x1p-1074", "0x1p-1075", "0x1p1024", "0xp3", "0x.p1",
    "0x1p", "0x1p+", "0xg", "0x1.fffffffffffffp1023", "0x10",
    // infinities and NaNs
    "inf", "INF", "-inf", "+Inf", "infinity", "INFINITY", "-Infinity", "infinit", "infin",
    "infx", "infinityx", "in", "i", "nan", "NAN", "-nan", "+NaN", "nan(", "nan()", "nan(123)",
    "nan(abc_9)", "nan(x y)", "na", "nax", "n", "nan1",
    // bytes that are no part of any number
    std::string(1, '\0'), "\x80", "\xff", "#",
};

const char* const followers[] = {"", " ", "\n", "x", ",", "5", ".", "e", "\t7", "\r\n"};

TEST(ReaderDifferential, AwkwardTokens)
{
    for (const std::string& token : awkward_tokens)
        for (const char* after : followers)
            for (const std::string before : {"", " \n\t\v\f\r"})
                for (const char* ops : {"ggg", "dgg", "gdg", "ddd", "mmm", "dmg"})
                    expect_same(before + token + after, ops);
}

TEST(ReaderDifferential, NulBytes)
{
    const std::string nul(1, '\0');
    for (const std::string& bytes :
         {nul, nul + "1", "1" + nul + "2", "1e" + nul, "-" + nul + "1", "nan" + nul, "na" + nul,
          "infini" + nul + "ty", " " + nul + " 1", "0x" + nul, "1 2" + nul + nul})
        for (const char* ops : {"ggg", "ddg", "gdd", "mmm"})
            expect_same(bytes, ops);
}

// Every byte value as the one byte between two numbers: white space is
// exactly what fscanf skips.
TEST(ReaderDifferential, EveryByteAsSeparator)
{
    for (int b = 0; b < 256; ++b) {
        std::string bytes = "1";
        bytes += static_cast<char>(b);
        bytes += '2';
        expect_same(bytes, "ggg");
        expect_same(bytes, "mmm");
        expect_same(bytes, "ddd");
    }
}

// Digit strings longer than the first window, and than the scanner's
// buffer, ending every way.  Tokens of megabytes are read from a file
// alone, with either buffer: through a pipe with a stdio buffer of a few
// bytes they would take many seconds.
const reading_way file_ways[] = {{source::file, sysfile::stdio_peek::allowed},
                                 {source::file, sysfile::stdio_peek::allowed, least}};

TEST(ReaderDifferential, LongTokens)
{
    for (std::size_t length : {63, 64, 65, 200, 16383, 16384, 16385, 40000, 1 << 22}) {
        const std::span<const reading_way> ways = length < 1 << 20 ? std::span<const reading_way>(every_way) : file_ways;
        const std::string digits(length, '7');
        for (const std::string& bytes :
             {digits, digits + " 1", "0." + digits + "e-5 2", digits + "x", "1" + digits + "e",
              "0x" + std::string(length, 'f') + "p-4 3", std::string(length, '-'),
              std::string(length, ' ') + "4", std::string(length, 'a')}) {
            expect_same(bytes, "ggd", ways);
            expect_same(bytes, "mmd", ways);
        }
    }
}

// The same text with its last digit one lower (the last digit is not 0).
std::string just_below(std::string text)
{
    --text.back();
    return text;
}

// Numbers longer than the buffer, of every shape the digest keeps apart:
// leading zeros before and after the point, digits past those kept (zero
// or not), midpoints between neighbouring doubles (the longest of all
// among them, 768 significant digits) followed far out by a non-zero digit
// or by none, just below them, exponents whose digits or values are huge,
// and the shapes that stop early.  Lengths about the 800 digits kept.
TEST(ReaderDifferential, LongNumbers)
{
    const reading_way ways[] = {{source::file, sysfile::stdio_peek::allowed, least},
                                {source::pipe, sysfile::stdio_peek::avoided, least},
                                {source::file, sysfile::stdio_peek::allowed}};
    const std::string above_one = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
    const std::string least_half = dyadic_fraction(1, 1075);                       // 2^-1075
    const std::string longest = dyadic_fraction((std::uint64_t{1} << 54) - 1, 1075);  // 768 digits
    const std::string overflow = digits_of((std::uint64_t{1} << 54) - 1, 970, 0);  // 2^1024 - 2^970
    ASSERT_EQ(longest.size() - longest.find_first_not_of("0.") , 768u);
    for (std::size_t length : {70, 800, 801, 3000}) {
        const std::string zeros(length, '0'), nines(length, '9'), count = std::to_string(length);
        const std::string tokens[] = {
            zeros, "-" + zeros, "0." + zeros + "1", zeros + "1." + zeros, "." + nines, nines + ".",
            "1" + zeros + "e-" + count, "0." + zeros + "1e" + std::to_string(length + 1),
            nines + "e", "-" + nines + "e-", nines + "E+", "+" + nines + "e" + zeros + "5",
            "1e" + zeros + "308", "1e" + zeros + "309", "1e-" + nines, "-1e+" + nines,
            above_one + zeros + "1", above_one + zeros, least_half + zeros + "1", least_half + zeros,
            longest + zeros + "1", longest + zeros, just_below(longest) + nines,
            overflow + "." + zeros + "1", just_below(overflow) + "." + nines, overflow + zeros,
            "0x" + zeros, "0x1.00000000000008" + zeros + "1", "0x1.00000000000008" + zeros,
            "0x" + zeros + "1.8p-1074", "-0x." + std::string(length, 'F') + "p" + zeros + "9",
            "0x" + std::string(length, 'a') + "P-" + nines, "0x1" + zeros + "p",
            zeros + "9223372036854775807", "-" + zeros + "9223372036854775808",
            zeros + "9223372036854775808",
        };
        for (const std::string& token : tokens)
            for (const char* after : {"", " 5", "x", "."})
                for (const char* ops : {"gd", "dg", "mm"})
                    expect_same(token + after, ops, ways);
    }
}

// A stream of random tokens, white space and junk, read by a random
// sequence of conversions (fixed seed).
std::string random_token(std::mt19937& rng)
{
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto digits = [&](int max) {
        std::string d;
        for (int n = pick(max + 1); n > 0; --n)
            d += static_cast<char>('0' + pick(10));
        return d;
    };
    std::string t;
    switch (pick(8)) {
    case 0:
    case 1:
    case 2: {  // common shape, sometimes broken
        if (pick(3) == 0)
            t += "+-"[pick(2)];
        t += digits(pick(4) == 0 ? 30 : 6);
        if (pick(2))
            t += "." + digits(pick(4) == 0 ? 25 : 6);
        if (pick(3) == 0) {
            t += "eE"[pick(2)];
            if (pick(2))
                t += "+-"[pick(2)];
            t += digits(pick(5) == 0 ? 6 : 3);
        }
        break;
    }
    case 3:
        t = "%.17g";
        {
            char buf[40];
            std::uniform_real_distribution<double> u(-1e6, 1e6);
            std::snprintf(buf, sizeof buf, "%.17g", u(rng) * std::pow(10.0, pick(40) - 20));
            t = buf;
        }
        break;
    case 4: {  // raw bits as text, subnormals and extremes included
        double v;
        std::uint64_t bits = (std::uint64_t{rng()} << 32) | rng();
        std::memcpy(&v, &bits, sizeof v);
        char buf[64];
        std::snprintf(buf, sizeof buf, pick(2) ? "%.17g" : "%a", v);
        t = buf;
        break;
    }
    case 5: {
        static const char* const words[] = {"inf", "infinity", "nan", "nan(", "nan(x)", "0x",
                                            "0x1p", "e", "x", "-", ".", "in", "infini", "INF",
                                            "nA", "0x1.8", "1e", "1e+", "0xAp-2"};
        t = words[pick(sizeof words / sizeof *words)];
        break;
    }
    case 6:
        t = digits(3);
        break;
    default: {
        const int n = pick(4);
        for (int i = 0; i < n; ++i)
            t += static_cast<char>(rng());
        break;
    }
    }
    if (pick(6) == 0)  // glued to whatever follows
        return t;
    static const char spaces[] = " \t\n\v\f\r";
    for (int n = 1 + pick(3); n > 0; --n)
        t += spaces[pick(6)];
    return t;
}

TEST(ReaderDifferential, RandomStreams)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 1500; ++round) {
        std::string bytes;
        const int tokens = static_cast<int>(rng() % 40);
        for (int i = 0; i < tokens; ++i)
            bytes += random_token(rng);
        std::string ops;
        for (int i = 0; i <= tokens + 1; ++i)
            ops += "dgmmm"[rng() % 5];
        expect_same(bytes, ops);
    }
}

// A long stream read across many refills of the buffer (through a pipe or
// FIFO, as the writer's pieces come).
TEST(ReaderDifferential, LongStream)
{
    std::mt19937 rng(7);
    std::string bytes;
    while (bytes.size() < 300000)
        bytes += random_token(rng);
    std::string ops(60000, 'm');
    for (char& op : ops)
        if (rng() % 50 == 0)
            op = "dg"[rng() % 2];
    expect_same(bytes, ops);
}

// On a pipe or FIFO the scanner takes only what it needs of the bytes
// written so far: numbers that end at white space are read while the
// writer still holds the stream open, as fscanf reads them.
TEST(ReaderStreams, NoWaitingForBytesNotNeeded)
{
    for (const reading_way& way : every_way) {
        if (way.kind == source::file)
            continue;
        int fds[2] = {-1, -1};
        open_channel(way.kind, fds);
        const std::string bytes = "12 -3.5e1\n7\t0x1p3 ";
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::mutex m;
        std::condition_variable cv;
        bool done = false, closed = false;
        std::thread closer([&] {  // closes after the reads, or after a long wait
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; });
            closed = true;
            close(fds[1]);
        });
        std::FILE* in = fdopen(fds[0], "r");
        {
            sysfile::scanner s(in, way.peek);
            long n = 0;
            double v[3] = {};
            EXPECT_TRUE(sysfile::read_long(s, n)) << way;
            EXPECT_TRUE(sysfile::read_double(s, v[0])) << way;
            EXPECT_EQ(sysfile::read_doubles(s, v + 1, 2), 2u) << way;
            std::lock_guard lock(m);
            EXPECT_FALSE(closed) << way << ": the reads waited for the writer to close";
            EXPECT_EQ(n, 12);
            EXPECT_EQ(v[0], -35.0);
            EXPECT_EQ(v[1], 7.0);
            EXPECT_EQ(v[2], 8.0);
            done = true;
        }
        cv.notify_one();
        closer.join();
        std::fclose(in);
    }
}

// An endless stream of NUL bytes fails every conversion at its first byte,
// as fscanf does, without the scanner holding more than its first buffer.
TEST(ReaderDifferential, EndlessNulStream)
{
    for (const sysfile::stdio_peek peek : {sysfile::stdio_peek::allowed, sysfile::stdio_peek::avoided}) {
        std::FILE* reference = std::fopen("/dev/zero", "r");
        std::FILE* stream = std::fopen("/dev/zero", "r");
        if (!reference || !stream)
            GTEST_SKIP() << "no /dev/zero here";
        sysfile::scanner s(stream, peek);
        for (char op : std::string("gdmgd")) {
            double e = 1, v = 1;
            long le = 1, lv = 1;
            const int expected = op == 'd' ? std::fscanf(reference, "%ld", &le)
                                           : std::fscanf(reference, "%lg", &e);
            const bool ok = op == 'd'   ? sysfile::read_long(s, lv)
                            : op == 'g' ? sysfile::read_double(s, v)
                                        : sysfile::read_doubles(s, &v, 1) == 1;
            EXPECT_EQ(expected, 0);
            EXPECT_FALSE(ok);
            EXPECT_EQ(std::getc(reference), 0);
            std::ungetc(0, reference);
            EXPECT_EQ(sysfile::current_place(s).offset, 0u);
            EXPECT_EQ(std::string(s.failure.text, s.failure.text_length),
                      std::string(sysfile::read_failure::text_capacity, '\0'));
        }
        EXPECT_EQ(s.capacity, sysfile::scanner::initial_capacity);
        std::fclose(reference);
        std::fclose(stream);
    }
}

}  // namespace
