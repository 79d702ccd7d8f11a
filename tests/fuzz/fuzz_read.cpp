// The input is two bytes of choices and then the bytes of a stream.  The
// stream is read by fscanf and by the scanner with the same sequence of
// "%lg" and "%ld" conversions (the first choice byte picks them), the
// scanner's stream having a stdio buffer of 1 to 64 bytes (the second), so
// that tokens cross refills everywhere.  Every conversion must give the
// same value bit for bit, the same success, failure or end of data, and
// the same position; a failure must record its place and token text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sysfile/scanner.h"

namespace {

void check(bool ok, const char* what, int conversion)
{
    if (!ok) {
        std::fprintf(stderr, "conversion %d: %s\n", conversion, what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const unsigned choices = data[0];
    const std::size_t stdio_buffer = 1 + data[1] % 64;
    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string copy = bytes;

    std::FILE* reference = fmemopen(bytes.data(), bytes.size(), "r");
    std::FILE* stream = fmemopen(copy.data(), copy.size(), "r");
    char buffer[64];
    std::setvbuf(stream, buffer, _IOFBF, stdio_buffer);
    {
        sysfile::scanner s(stream);
        long last = -1;
        for (int i = 0; i < 100000; ++i) {
            const bool as_long = (choices >> (i % 8)) & 1;
            std::uint64_t expected_bits = 0x5555555555555555u, bits = expected_bits;
            int expected;
            bool ok;
            if (as_long) {
                long e, v;
                std::memcpy(&e, &expected_bits, sizeof e);
                std::memcpy(&v, &bits, sizeof v);
                expected = std::fscanf(reference, "%ld", &e);
                ok = sysfile::read_long(s, v);
                std::memcpy(&expected_bits, &e, sizeof e);
                std::memcpy(&bits, &v, sizeof v);
            } else {
                double e, v;
                std::memcpy(&e, &expected_bits, sizeof e);
                std::memcpy(&v, &bits, sizeof v);
                expected = std::fscanf(reference, "%lg", &e);
                ok = sysfile::read_double(s, v);
                std::memcpy(&expected_bits, &e, sizeof e);
                std::memcpy(&bits, &v, sizeof v);
            }
            const long position = std::ftell(reference);
            const sysfile::place at = sysfile::current_place(s);
            check(ok == (expected == 1), "success differs", i);
            check(bits == expected_bits, "value differs", i);
            check(static_cast<long>(at.offset) == position, "position differs", i);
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
