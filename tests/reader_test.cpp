// The scanner against fscanf on the same bytes: for every conversion the
// same value bit for bit, the same success or failure (end of data
// included), and the same place where the next conversion starts, over a
// regular file, a pipe and a FIFO, each read with and without looking into
// the C library's FILE.  Then the failure record, the file-format readers
// built on the scanner, and the echo's number printing against printf.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <bit>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "sysfile/number_text.h"
#include "sysfile/read_reason.h"
#include "sysfile/scanner.h"
#include "sysfile/sysfile.h"

namespace {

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

std::FILE* file_holding(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

std::string rest_of(std::FILE* f)
{
    std::string rest;
    for (int c; (c = std::getc(f)) != EOF;)
        rest += static_cast<char>(c);
    return rest;
}

// The kinds of stream the scanner reads, each read both ways: looking into
// the C library's FILE where the build can, and without.  The pipe's
// stream has a stdio buffer of a few bytes, so that tokens cross its
// refills everywhere; the FIFO's has the usual one.  A file and a pipe are
// read again through the scanner's least buffer, which every number longer
// than 64 bytes outgrows.
enum class source { file, pipe, fifo };

struct reading_way {
    source kind;
    sysfile::stdio_peek peek;
    std::size_t capacity = sysfile::scanner::initial_capacity;
};

constexpr std::size_t least = sysfile::scanner::least_capacity;

const reading_way every_way[] = {
    {source::file, sysfile::stdio_peek::allowed}, {source::file, sysfile::stdio_peek::avoided},
    {source::pipe, sysfile::stdio_peek::allowed}, {source::pipe, sysfile::stdio_peek::avoided},
    {source::fifo, sysfile::stdio_peek::allowed}, {source::fifo, sysfile::stdio_peek::avoided},
    {source::file, sysfile::stdio_peek::allowed, least}, {source::pipe, sysfile::stdio_peek::avoided, least},
};

std::ostream& operator<<(std::ostream& os, const reading_way& w)
{
    static const char* const kinds[] = {"file", "pipe", "FIFO"};
    return os << kinds[static_cast<int>(w.kind)]
              << (w.peek == sysfile::stdio_peek::allowed ? ", FILE peeked" : ", portable")
              << (w.capacity < sysfile::scanner::initial_capacity ? ", least buffer" : "");
}

// Both ends of a pipe, or of a FIFO made for it (and unlinked at once).
void open_channel(source kind, int fds[2])
{
    bool opened;
    if (kind == source::pipe) {
        opened = pipe(fds) == 0;
    } else {
        static const testing_support::temp_dir dir;
        const std::string path = dir / "fifo";
        opened = mkfifo(path.c_str(), 0600) == 0;
        // Opened for reading first without waiting, so that the writer's open does not wait.
        fds[0] = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        fds[1] = open(path.c_str(), O_WRONLY);
        unlink(path.c_str());
        opened = opened && fds[0] >= 0 && fds[1] >= 0 && fcntl(fds[0], F_SETFL, 0) == 0;
    }
    if (!opened)
        throw std::runtime_error(std::string("no pipe or FIFO: ") + std::strerror(errno));
}

// The bytes as a stream of the kind.  A pipe or FIFO gets them all at once
// when they fit, else from a thread that writes them in pieces of random
// length; the stream is drained when it goes, so that the writer ends.
struct fed_stream {
    std::FILE* f = nullptr;
    std::thread writer;
    char buffer[7];

    fed_stream(const std::string& bytes, source kind)
    {
        if (kind == source::file) {
            f = file_holding(bytes);
            return;
        }
        int fds[2] = {-1, -1};
        open_channel(kind, fds);
        f = fdopen(fds[0], "r");
        if (kind == source::pipe)
            std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        if (bytes.size() <= 4096) {  // PIPE_BUF: an empty pipe takes it without waiting
            EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fds[1]);
            return;
        }
        writer = std::thread([&bytes, fd = fds[1]] {
            std::mt19937 sizes(11);
            for (std::size_t at = 0; at < bytes.size();) {
                const std::size_t n = std::min<std::size_t>(1 + sizes() % 9000, bytes.size() - at);
                const ssize_t written = write(fd, bytes.data() + at, n);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
            close(fd);
        });
    }
    ~fed_stream()
    {
        if (writer.joinable()) {
            rest_of(f);
            writer.join();
        }
        std::fclose(f);
    }
    fed_stream(const fed_stream&) = delete;
    fed_stream& operator=(const fed_stream&) = delete;
};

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

// The decimal digits of m * 2^twos * 5^fives.
std::string digits_of(std::uint64_t m, int twos, int fives)
{
    std::vector<unsigned> d;  // least significant first
    for (; m; m /= 10)
        d.push_back(static_cast<unsigned>(m % 10));
    auto times = [&d](unsigned f) {
        unsigned carry = 0;
        for (unsigned& digit : d) {
            const unsigned v = digit * f + carry;
            digit = v % 10;
            carry = v / 10;
        }
        for (; carry; carry /= 10)
            d.push_back(carry % 10);
    };
    for (int i = 0; i < twos; ++i)
        times(2);
    for (int i = 0; i < fives; ++i)
        times(5);
    std::string text;
    for (auto it = d.rbegin(); it != d.rend(); ++it)
        text += static_cast<char>('0' + *it);
    return text;
}

// m * 2^-k written out exactly, for m < 2^k: m * 5^k / 10^k.
std::string dyadic_fraction(std::uint64_t m, int k)
{
    const std::string digits = digits_of(m, 0, k);
    return "0." + std::string(static_cast<std::size_t>(k) - digits.size(), '0') + digits;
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

// The bytes written whole to `fd`; false when the reader went early.
bool write_all(int fd, const char* p, std::size_t n)
{
    for (ssize_t w; n > 0; p += w, n -= static_cast<std::size_t>(w))
        if ((w = write(fd, p, n)) <= 0)
            return false;
    return true;
}

// `count` bytes of `fill`, written in pieces of a megabyte.
bool write_fill(int fd, char fill, std::size_t count)
{
    const std::string piece(1 << 20, fill);
    bool ok = true;
    for (std::size_t left = count; ok && left > 0; left -= std::min(left, piece.size()))
        ok = write_all(fd, piece.data(), std::min(left, piece.size()));
    return ok;
}

// `prefix`, `count` bytes of `fill` and `suffix` to `fd`, closed at the end.
bool write_long_number(int fd, const std::string& prefix, char fill, std::size_t count,
                       const std::string& suffix)
{
    const bool ok = write_all(fd, prefix.data(), prefix.size()) && write_fill(fd, fill, count) &&
                    write_all(fd, suffix.data(), suffix.size());
    close(fd);
    return ok;
}

// The peak resident memory of process `pid` so far, in kB (VmHWM); -1 where
// it cannot be read.
long peak_kilobytes(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    long kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1)
            break;
    std::fclose(f);
    return kilobytes;
}

// Numbers of a hundred megabytes through a pipe, as they come: a digit 1
// after 10^8 zeros that lifts a midpoint to the double above it, 10^8
// leading zeros that an exponent of 10^8 + 1 undoes, and a "%ld" of 10^8
// nines, beyond a long.
TEST(LongNumber, HundredMegabytes)
{
    constexpr std::size_t count = 100'000'000;
    struct long_case {
        std::string prefix;
        char fill;
        std::string suffix;
        char op;
        std::uint64_t bits;
    };
    auto bits_of = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const long_case cases[] = {
        {"1.00000000000000011102230246251565404236316680908203125", '0', "1 ", 'g',
         bits_of(std::nextafter(1.0, 2.0))},
        {"0.", '0', "1e100000001 ", 'g', bits_of(1.0)},
        {"-", '9', " ", 'd', static_cast<std::uint64_t>(std::numeric_limits<long>::min())},
    };
    for (const long_case& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer(write_long_number, fds[1], c.prefix, c.fill, count, c.suffix);
        std::FILE* in = fdopen(fds[0], "r");
        {
            sysfile::scanner s(in);
            std::uint64_t bits = 0;
            bool ok;
            if (c.op == 'g') {
                double v;
                ok = sysfile::read_double(s, v);
                bits = bits_of(v);
            } else {
                long v;
                ok = sysfile::read_long(s, v);
                bits = static_cast<std::uint64_t>(v);
                EXPECT_TRUE(s.beyond_long);
            }
            EXPECT_TRUE(ok) << c.prefix;
            EXPECT_EQ(bits, c.bits) << c.prefix;
            EXPECT_EQ(sysfile::current_place(s).offset, c.prefix.size() + count + c.suffix.size() - 1);
            double after;
            EXPECT_FALSE(sysfile::read_double(s, after));
            EXPECT_TRUE(s.failure.at_end);
        }
        writer.join();
        std::fclose(in);
    }
}

// A program given a coefficient of digits without end (cut after 300 MB)
// through a pipe holds no more memory than for a short one, and reads it
// exactly: 2^-1075, halfway between 0 and the least double, rounds to 0 (a
// degenerate system), and the same with a digit 1 after the 300 MB of
// zeros to 2^-1074, so that x = 1.5e-323 / 2^-1074 = 3.  The program's
// peak memory is read while the last of the zeros are in the pipe (its
// getrusage figure would count the test's own memory, which it had
// before it started the program).
TEST(LongNumber, ProgramHoldsLittleMemory)
{
    constexpr std::size_t count = 300'000'000;
    constexpr long most_kilobytes = 64 * 1024;  // and 300 MB when the number is held whole
    const std::string half = dyadic_fraction(1, 1075);
    const testing_support::temp_dir dir;
    for (const bool lifted : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            const int console = open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (console >= 0 && dup2(console, 1) == 1 && chdir(dir.path.c_str()) == 0)
                execl(HSOLVE_FLAT_PATH, HSOLVE_FLAT_PATH, "/dev/stdin", "out.txt", nullptr);
            _exit(127);
        }
        close(fds[0]);
        const auto previous = std::signal(SIGPIPE, SIG_IGN);
        const std::string start = "1\n" + half, end = lifted ? "1 1.5e-323\n" : " 1\n";
        bool written = write_all(fds[1], start.data(), start.size()) && write_fill(fds[1], '0', count);
        const long peak = peak_kilobytes(pid);
        written = written && write_all(fds[1], end.data(), end.size());
        close(fds[1]);
        std::signal(SIGPIPE, previous);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(written);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(testing_support::read_file(dir / "console.txt"), "Program was finished successfully!\n");
        EXPECT_EQ(testing_support::read_file(dir / "out.txt"), lifted ? "3\n" : "Sistema virojdena!!!\n");
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, most_kilobytes) << "kilobytes at the peak";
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

// What a failed read records: where, whether the data had ended, which
// number, and the offending token's first bytes.
struct failure_case {
    const char* name;
    std::string system;
    std::uint64_t line, column, offset;
    bool at_end;
    std::size_t row, item;
    std::string text;
};

const failure_case failure_cases[] = {
    {"word", "2\n1 1 3\n1 x 1\n", 3, 3, 10, false, 1, 1, "x"},
    {"decimal_comma", "2\n1 1 3\n1 1,5 1\n", 3, 4, 11, false, 1, 2, ",5"},
    {"short_file", "2\n1 1 3\n1 -1", 3, 5, 12, true, 1, 2, ""},
    {"short_file_trailing_blanks", "2\n1 1 3\n1 -1 \n \n", 5, 1, 16, true, 1, 2, ""},
    {"crlf", "2\r\n1 1 3\r\n1 ? 1\r\n", 3, 3, 12, false, 1, 1, "?"},
    {"long_token_cut", "1\n" + std::string(100, 'z') + " 1", 2, 1, 2, false, 0, 0,
     std::string(40, 'z')},
    {"token_with_nul", std::string("1\n\t\0ab 1", 8), 2, 2, 3, false, 0, 0, std::string("\0ab", 3)},
};

void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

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

// The echo prints with std::to_chars what "%lg" prints: every special
// value, exact ties of the sixth digit, both exponent widths, subnormals,
// and random bit patterns.
TEST(NumberText, SameBytesAsPrintf)
{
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
    for (int e = -1075; e <= 1024; ++e)
        for (int m : {1, 3, 5, 7, 25, 125, 625})
            values.push_back(std::ldexp(m, e));
    for (int k = 0; k < 200000; ++k)
        values.insert(values.end(), {k + 0.5, k * 0.25, k / 1024.0, 1000000.0 + k * 5.0});
    std::mt19937_64 rng(3);
    for (int k = 0; k < 200000; ++k) {
        const std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    int differ = 0;
    for (double v : values)
        for (double x : {v, -v}) {
            char expected[64];
            const int n = std::snprintf(expected, sizeof expected, "%lg", x);
            char got[sysfile::number_text_capacity];
            const std::size_t length = sysfile::format_number(x, got);
            if (std::string(got, length) != std::string(expected, static_cast<std::size_t>(n)) &&
                ++differ <= 10)
                ADD_FAILURE() << std::hexfloat << x << ": [" << std::string(got, length)
                              << "] instead of [" << expected << "]";
        }
    EXPECT_EQ(differ, 0);
}

}  // namespace
