// Writes a generated system file to standard output, for timing whole runs
// of the programs:
//
//   make_system KIND N [WIDTH] [SEED]
//
// KIND: dense, tridiagonal, band (WIDTH: bandwidth), blocks (WIDTH: block
// order), sparse (WIDTH: density in percent).  Entries are reals written
// with "%.17g", zeros as "0".

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "systems.h"

namespace {

[[noreturn]] void usage(int status)
{
    std::fprintf(status ? stderr : stdout,
                 "usage: make_system dense|tridiagonal|band|blocks|sparse N [WIDTH] [SEED]\n");
    std::exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0)
        usage(0);
    if (argc < 3)
        usage(2);
    const std::string kind = argv[1];
    const long n = std::atol(argv[2]);
    const long width = argc > 3 ? std::atol(argv[3]) : 0;
    const unsigned long seed = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1;
    if (n < 1 || width < 0)
        usage(2);

    systems::rng r(seed);
    const auto order = static_cast<std::size_t>(n);
    const auto w = static_cast<std::size_t>(width);
    systems::matrix ab;
    if (kind == "dense")
        ab = systems::random_dominant(order, seed);
    else if (kind == "tridiagonal")
        ab = systems::structured(systems::structure::tridiagonal, order, systems::values::plain, r);
    else if (kind == "band")
        ab = systems::structured(systems::structure::band, order, systems::values::plain, r, w);
    else if (kind == "blocks")
        ab = systems::structured(systems::structure::block_diagonal, order, systems::values::plain, r, w);
    else if (kind == "sparse")
        ab = systems::structured(systems::structure::sparse, order, systems::values::plain, r, w);
    else
        usage(2);

    std::printf("%zu\n", order);
    for (const auto& row : ab) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (row[j] == 0.0)
                std::fputs(j ? " 0" : "0", stdout);
            else
                std::printf(j ? " %.17g" : "%.17g", row[j]);
        }
        std::putchar('\n');
    }
    return std::ferror(stdout) ? 1 : 0;
}
