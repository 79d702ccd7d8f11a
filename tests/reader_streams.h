// The bytes of a test as the stream the reader reads: a regular file, a
// pipe or a FIFO, each read with and without looking into the C library's
// FILE; and decimal texts of exact binary values, for numbers that lie
// exactly between two doubles.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "sysfile/scanner.h"

namespace reader_streams {

inline std::FILE* file_holding(const std::string& bytes)
{
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

inline std::string rest_of(std::FILE* f)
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

inline constexpr std::size_t least = sysfile::scanner::least_capacity;

inline const reading_way every_way[] = {
    {source::file, sysfile::stdio_peek::allowed}, {source::file, sysfile::stdio_peek::avoided},
    {source::pipe, sysfile::stdio_peek::allowed}, {source::pipe, sysfile::stdio_peek::avoided},
    {source::fifo, sysfile::stdio_peek::allowed}, {source::fifo, sysfile::stdio_peek::avoided},
    {source::file, sysfile::stdio_peek::allowed, least}, {source::pipe, sysfile::stdio_peek::avoided, least},
};

inline std::ostream& operator<<(std::ostream& os, const reading_way& w)
{
    static const char* const kinds[] = {"file", "pipe", "FIFO"};
    return os << kinds[static_cast<int>(w.kind)]
              << (w.peek == sysfile::stdio_peek::allowed ? ", FILE peeked" : ", portable")
              << (w.capacity < sysfile::scanner::initial_capacity ? ", least buffer" : "");
}

// Both ends of a pipe, or of a FIFO made for it (and unlinked at once).
inline void open_channel(source kind, int fds[2])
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

// The decimal digits of m * 2^twos * 5^fives.
inline std::string digits_of(std::uint64_t m, int twos, int fives)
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
inline std::string dyadic_fraction(std::uint64_t m, int k)
{
    const std::string digits = digits_of(m, 0, k);
    return "0." + std::string(static_cast<std::size_t>(k) - digits.size(), '0') + digits;
}

}  // namespace reader_streams
