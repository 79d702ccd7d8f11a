// Writes a generated system file to standard output, for timing whole runs
// of the programs:
//
//   make_system KIND N [WIDTH] [SEED]
//
// KIND: dense, tridiagonal, band (WIDTH: bandwidth), blocks (WIDTH: block
// order), sparse (WIDTH: density in percent).  Entries are reals written
// with "%.17g", zeros as "0".  --help tells what each argument means.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arguments.h"
#include "systems.h"

namespace {

// The text that help prints for --help and that refuse shows after a refused argument.
const char usage[] =
    "usage: make_system KIND N [WIDTH] [SEED]\n"
    "\n"
    "Writes a generated system file of order N to standard output, for timing\n"
    "whole runs of the programs.  Entries are reals written with \"%.17g\", zeros\n"
    "as \"0\".\n"
    "\n"
    "  KIND   dense        a random system with a dominant diagonal\n"
    "         tridiagonal  the diagonal and one diagonal on either side\n"
    "         band         the diagonal and WIDTH diagonals on either side\n"
    "         blocks       square blocks of order WIDTH along the diagonal\n"
    "         sparse       the diagonal, and WIDTH percent of the other entries\n"
    "  N      the order, 1 to 20000\n"
    "  WIDTH  for band, blocks and sparse; 0 (the default) draws one from SEED.\n"
    "         dense and tridiagonal take no WIDTH but 0\n"
    "  SEED   of the random numbers (default 1): the same arguments, the same file\n"
    "\n"
    "Exit status: 0; 1 when standard output cannot be written; 2 for an argument\n"
    "refused.\n";

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0)
        help(usage);
    // Any argument beginning with '-' is refused here. A negative N, WIDTH or SEED is therefore
    // reported as an unknown argument rather than as out of range, and --help counts only as the
    // first argument.
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-')
            refuse("make_system", std::string("unknown argument '") + argv[i] + "'", usage);
    // argc counts the program's name, so 3 to 5 means KIND and N, then WIDTH and SEED if given.
    if (argc < 3 || argc > 5)
        refuse("make_system", argc < 3 ? "KIND and N are needed" : "at most KIND N WIDTH SEED",
               usage);
    const std::string kind = argv[1];
    long n, width = 0, seed_value = 1;
    if (kind != "dense" && kind != "tridiagonal" && kind != "band" && kind != "blocks" &&
        kind != "sparse")
        refuse("make_system", "unknown kind '" + kind + "'", usage);
    if (!whole_number(argv[2], 1, 20000, n))
        refuse("make_system", std::string("N is an order from 1 to 20000: '") + argv[2] + "'", usage);
    // This is the largest WIDTH each kind accepts. For sparse it is a percent, for dense and
    // tridiagonal it is 0 so that only "0" passes, and for band and blocks it is N; band of order
    // 50 takes 0 to 50.
    const long widest = kind == "sparse" ? 100 : kind == "dense" || kind == "tridiagonal" ? 0 : n;
    if (argc > 3 && !whole_number(argv[3], 0, widest, width))
        refuse("make_system",
               (widest ? "WIDTH of " + kind + " is 0 to " + std::to_string(widest)
                       : kind + " takes no WIDTH but 0") + ": '" + argv[3] + "'",
               usage);
    // SEED must be from 0 to eighteen nines, and when it is left out it keeps 1.
    if (argc > 4 && !whole_number(argv[4], 0, 999999999999999999, seed_value))
        refuse("make_system", std::string("SEED is a whole number: '") + argv[4] + "'", usage);
    const auto seed = static_cast<unsigned long>(seed_value);

    // The generator feeds the structured kinds. Dense takes the seed itself through
    // random_dominant, so for it r is never drawn from here.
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
    else
        ab = systems::structured(systems::structure::sparse, order, systems::values::plain, r, w);

    // The file is the order on one line, then each row of ab on its own line, with its entries
    // separated by single spaces.
    std::printf("%zu\n", order);
    for (const auto& row : ab) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            // Exact zeros, -0.0 included since it compares equal, go out as "0". j is 0 only for a
            // row's first entry, which gets no leading space.
            if (row[j] == 0.0)
                std::fputs(j ? " 0" : "0", stdout);
            else
                std::printf(j ? " %.17g" : "%.17g", row[j]);
        }
        std::putchar('\n');
    }
    // Exit status is 1 when any write to standard output set its error flag, else 0.
    return std::ferror(stdout) ? 1 : 0;
}
