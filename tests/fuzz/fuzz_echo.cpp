// The input is any file read back by the listing-mode echo.  The echo must
// end, stay inside the input, and be stable: echoing its own output gives
// the same text again (each number is written with "%lg ", which reads
// back as a number that prints the same).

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string once = echo(std::string(reinterpret_cast<const char*>(data), size));
    if (!once.empty() && once.back() != ' ')
        std::abort();
    if (echo(once) != once) {
        std::fprintf(stderr, "echo is not stable: [%s] -> [%s]\n", once.c_str(), echo(once).c_str());
        std::abort();
    }
    return 0;
}
