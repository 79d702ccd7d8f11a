// The input is three bytes of choices and then the bytes of a stream.  The
// stream is read by fscanf and by the scanner with the same sequence of
// conversions, which the first two bytes pick: "%ld", one "%lg", or a
// batch of "%lg" through read_doubles.  The scanner's stream has a stdio
// buffer of 1 to 64 bytes (the third byte), so tokens cross refills
// everywhere, the third byte's next bit has the scanner read it
// without looking into the C library's FILE, and its top bit gives the
// scanner its least buffer, so that every number longer than 64 bytes is
// read as a long one.  Every conversion must give the same value bit for bit, the
// same success, failure or end of data, and the same position; a failure
// must record the data at its place as its text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfile/scanner.h"

namespace {

constexpr std::uint64_t untouched = 0x5555555555555555u;

void check(bool ok, const char* what, int conversion)
{
    if (!ok) {
        std::fprintf(stderr, "conversion %d: %s\n", conversion, what);
        std::abort();
    }
}

std::uint64_t bits_of(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double untouched_double()
{
    double v;
    std::memcpy(&v, &untouched, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const unsigned choices = data[0] | data[1] << 8;
    const std::size_t stdio_buffer = 1 + data[2] % 64;
    std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
    std::string copy = bytes;

    std::FILE* reference = fmemopen(bytes.data(), bytes.size(), "r");
    std::FILE* stream = fmemopen(copy.data(), copy.size(), "r");
    char buffer[64];
    std::setvbuf(stream, buffer, _IOFBF, stdio_buffer);
    {
        sysfile::scanner s(stream, data[2] & 64 ? sysfile::stdio_peek::avoided : sysfile::stdio_peek::allowed,
                           data[2] & 128 ? sysfile::scanner::least_capacity : sysfile::scanner::initial_capacity);
        long last = -1;
        for (int i = 0; i < 100000; ++i) {
            const unsigned op = (choices >> (2 * (i % 8))) & 3;
            int expected = 1;
            bool ok;
            if (op == 0) {
                long e = 0x5555, v = 0x5555;
                expected = std::fscanf(reference, "%ld", &e);
                ok = sysfile::read_long(s, v);
                check(e == v, "%ld value differs", i);
            } else {
                const std::size_t batch = op == 1 ? 1 : op == 2 ? 3 : 17;
                double e[17], v[17];
                for (std::size_t k = 0; k < batch; ++k)
                    e[k] = v[k] = untouched_double();
                std::size_t expected_count = 0;
                while (expected_count < batch &&
                       (expected = std::fscanf(reference, "%lg", &e[expected_count])) == 1)
                    ++expected_count;
                std::size_t count;
                if (op == 1)
                    count = sysfile::read_double(s, v[0]) ? 1 : 0;
                else
                    count = sysfile::read_doubles(s, v, batch);
                ok = count == batch;
                check(count == expected_count, "number of %lg conversions differs", i);
                for (std::size_t k = 0; k < batch; ++k)
                    check(bits_of(e[k]) == bits_of(v[k]), "%lg value differs", i);
            }
            const long position = std::ftell(reference);
            check(ok == (expected == 1), "success differs", i);
            check(static_cast<long>(sysfile::current_place(s).offset) == position,
                  "position differs", i);
            if (!ok) {
                const sysfile::read_failure& f = s.failure;
                check(f.at_end == (expected == EOF), "end of data differs", i);
                check(f.where.offset <= bytes.size() &&
                          bytes.compare(f.where.offset, f.text_length, f.text, f.text_length) == 0,
                      "failure text is not the data at its place", i);
                if (f.at_end || position == last)
                    break;
            }
            last = position;
        }
    }
    std::fclose(stream);
    std::fclose(reference);
    return 0;
}
