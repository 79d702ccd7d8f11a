// Numbers far longer than the scanner's buffer, through a pipe as they
// come: their bits, the place after them, and the memory held while they
// are read, by the scanner and by a program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

#include "reader_streams.h"
#include "support.h"
#include "sysfile/scanner.h"

namespace {

using namespace reader_streams;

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

}  // namespace
