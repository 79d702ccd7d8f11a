// Times the sweep on structured systems, where most terms of every product
// are exact zeros, against the dense sweep of the same order; and, with
// --crossover, the one column whose reflection vector has a given share of
// non-zeros, reflected with every term against over its non-zeros alone.
//
//   structure_bench [--sizes 500,1000,2000,4000] [--reps 5]
//   structure_bench --crossover [--sizes 200,400,800]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "arguments.h"
#include "householder/sweep.h"
#include "sweep_harness.h"
#include "systems.h"

using namespace householder;

namespace {

using clock_type = std::chrono::steady_clock;

// Sorts the copy and takes the middle value, or the mean of the two middle values for an even
// count: {3, 1, 2, 4} sorts to 1 2 3 4, h = 2, and gives (2 + 3) / 2 = 2.5. Every caller here
// passes at least one value.
double median(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    const std::size_t h = x.size() / 2;
    return x.size() % 2 ? x[h] : (x[h - 1] + x[h]) / 2;
}

// Seconds of one sweep of [A | b] over columns first .. last-1: the median of
// `reps` runs, each repeating the sweep until it has lasted 50 ms.  The
// variants are run in turn within each run, so that they meet the same
// drift of the machine's speed; returns one median per variant.
std::vector<double> time_variants(std::vector<sweep_system*> variants, const systems::matrix& ab,
                                  std::size_t first, std::size_t last, int reps)
{
    // One list of per-run seconds for each variant, indexed like `variants`, so that the medians
    // come back in the callers' order.
    std::vector<std::vector<double>> seconds(variants.size());
    for (int r = 0; r < reps; ++r)
        for (std::size_t v = 0; v < variants.size(); ++v) {
            sweep_system& sys = *variants[v];
            double elapsed = 0;
            int count = 0;
            // The system is reloaded before each repetition because triangularise overwrites it;
            // the reload stays outside the timed span. Only sweep time counts toward the 50 ms, so
            // a run lasts longer on the clock, and the do-while always sweeps at least once.
            do {
                sys.load(ab);
                const auto t0 = clock_type::now();
                triangularise(sys.s, first, last);
                elapsed += std::chrono::duration<double>(clock_type::now() - t0).count();
                ++count;
            } while (elapsed < 0.05);
            // The mean time of one sweep in this run; the median over runs is then taken from
            // these means.
            seconds[v].push_back(elapsed / count);
        }
    std::vector<double> medians;
    for (auto& s : seconds)
        medians.push_back(median(s));
    return medians;
}

// Compares the two results byte for byte, so 0.0 and -0.0 count as different bits; it reads
// a.size() doubles from both, and every call here pairs systems of the same order.
bool same_bits(const sweep_system& x, const sweep_system& y)
{
    const std::vector<double> a = x.result(), b = y.result();
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// One row kind of the table: the label printed, the structure passed to systems::structured, and
// the width passed with it (0 for the tridiagonal kind).
struct kind {
    const char* name;
    systems::structure shape;
    std::size_t width;
};

// Every kind is timed at every order, in this order of rows.
const kind kinds[] = {
    {"tridiagonal", systems::structure::tridiagonal, 0},
    {"band 2 (pentadiagonal)", systems::structure::band, 2},
    {"band 5", systems::structure::band, 5},
    {"band 20", systems::structure::band, 20},
    {"blocks of 10", systems::structure::block_diagonal, 10},
    {"sparse 1%", systems::structure::sparse, 1},
};

// Returns 0 when every compared pair left the same bits, and 1 otherwise.
int structured_table(const std::vector<std::size_t>& sizes, int reps)
{
    // The one kernel path that every variant in the table uses.
    const kernel_path path = best_kernel_path();
    std::printf("Sweep of structured systems (%s path), medians of %d runs, against the\n"
                "dense sweep of a random system of the same order (flat storage); dense\n"
                "times above N = 1000 are extrapolated as N^4 from N = 1000 (marked *).\n\n",
                kernel_name(path), reps);
    std::printf("%-24s %5s %11s %11s %11s %10s  %s\n", "system", "N", "rows: s", "flat: s",
                "dense: s", "dense/flat", "bits");

    // The dense sweep, measured where it takes seconds, not hours.
    std::vector<std::pair<std::size_t, double>> dense;
    // Dense systems are timed only up to N = 1000; larger orders get extrapolated dense times.
    for (std::size_t n : sizes) {
        if (n > 1000)
            continue;
        systems::rng r(n);
        const systems::matrix ab = systems::random_dominant(n, n);
        sweep_system flat(n, false, path);
        // Above N = 500 a single run is taken instead of `reps`, to keep the dense timings short.
        dense.emplace_back(n, time_variants({&flat}, ab, 0, n, n > 500 ? 1 : reps)[0]);
    }
    // An order that was measured returns its own time. Any other order scales the last measured
    // entry as the fourth power of the order ratio: 1000 measured in s seconds gives 16 s at N =
    // 2000. The last entry follows the command-line order of --sizes, so it is not always the
    // largest order.
    const auto dense_seconds = [&](std::size_t n, bool& extrapolated) {
        extrapolated = false;
        for (auto [m, s] : dense)
            if (m == n)
                return s;
        extrapolated = true;
        auto [m, s] = dense.back();
        return s * std::pow(static_cast<double>(n) / static_cast<double>(m), 4);
    };

    bool all_same = true;
    for (const kind& k : kinds) {
        // The dense/flat ratio at the previous order of this kind; it is reset for each kind.
        double previous_ratio = 0;
        for (std::size_t n : sizes) {
            bool extrapolated = false;
            // When no order is 1000 or below, the dense time is 0. The ratio then stays 0, and the
            // skip below never applies.
            const double d_seconds = dense.empty() ? 0 : dense_seconds(n, extrapolated);
            // A system whose fill-in made it nearly as dense as the dense
            // one is not timed where that takes more than half a minute.
            if (previous_ratio > 0 && previous_ratio < 10 && d_seconds / previous_ratio > 30) {
                std::printf("%-24s %5zu %11s %11s %10.4g%s %10s  (not timed: about %.0f s)\n",
                            k.name, n, "-", "-", d_seconds, extrapolated ? "*" : " ", "-",
                            d_seconds / previous_ratio);
                continue;
            }
            // The generator is reseeded for each kind, so that every kind of order n draws from
            // the same stream.
            systems::rng r(n + 7);
            const systems::matrix ab = systems::structured(k.shape, n, systems::values::plain, r, k.width);
            // The true and false arguments select row storage and flat storage, which are timed
            // side by side.
            sweep_system rows(n, true, path), flat(n, false, path);
            // t[0] is the row storage time and t[1] the flat storage time.
            const std::vector<double> t = time_variants({&rows, &flat}, ab, 0, n, reps);
            // Compares the state that each system kept from its last sweep inside time_variants.
            bool same = same_bits(rows, flat);
            if (n <= 500) {  // every term computed, as the oracle
                sweep_system all_terms(n, false, path, 0.0);
                all_terms.load(ab);
                // An untimed sweep of the whole system, only for the bit check.
                all_terms.sweep();
                same = same && same_bits(all_terms, flat);
            }
            all_same = all_same && same;
            // This ratio is printed and also feeds the skip test at the next order; it is 0 when
            // there is no dense time.
            previous_ratio = d_seconds > 0 ? d_seconds / t[1] : 0;
            std::printf("%-24s %5zu %11.4g %11.4g %10.4g%s %10.1f  %s\n", k.name, n, t[0], t[1],
                        d_seconds, extrapolated ? "*" : " ", previous_ratio, same ? "same" : "DIFFERENT");
            std::fflush(stdout);
        }
    }
    std::printf("\n%s\n", all_same ? "Both storages left the same bits, and up to N = 500 the same as the sweep\n"
                                              "that computes every term."
                                   : "SOME SWEEPS LEFT OTHER BITS.");
    // Exit status 1 reports that some pair left different bits.
    return all_same ? 0 : 1;
}

// Column 0 of a dense random system whose first column is zero but in a
// share f of its rows: the column reflected with every term computed
// (structured share tiny) and over the non-zeros alone (share unbounded).
// Both pay for the survey of A before the sweep.
int crossover(const std::vector<std::size_t>& sizes, int reps)
{
    const kernel_path path = best_kernel_path();
    std::printf("One column whose reflection vector has a share f of non-zeros (%s path,\n"
                "flat storage), medians of %d runs: every term computed, against the\n"
                "non-zero terms alone (f^2 of the multiply-adds).\n\n", kernel_name(path), reps);
    std::printf("%5s %6s %6s %12s %12s %10s  %s\n", "N", "f", "f^2", "dense: s", "nonzero: s",
                "ratio", "bits");
    // The shares of non-zeros in column 0 tried at each order, up to a column with no zeros at
    // all.
    const double shares[] = {0.5, 0.7, 0.8, 0.85, 0.9, 0.95, 0.98, 1.0};
    bool all_same = true;
    for (std::size_t n : sizes)
        for (double f : shares) {
            // The seed depends only on n, so every share at one order starts from the same matrix
            // and the same shuffle.
            systems::rng r(n);
            systems::matrix ab = systems::random_dominant(n, n);
            // Rows 1 to n-1 are candidates for zeroing. Row 0 always keeps its entry in column 0.
            std::vector<std::size_t> order(n - 1);
            for (std::size_t i = 0; i < n - 1; ++i)
                order[i] = i + 1;
            // A Fisher–Yates shuffle of the candidate rows, using the seeded generator.
            for (std::size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[r.below(i)]);
            // Row 0 and the first `keep` shuffled rows keep their entries, leaving floor(f·n)
            // non-zeros. With n = 200 and f = 0.5, keep is 99, rows order[99..198] (100 rows) are
            // zeroed, and 100 non-zeros remain. At f = 1.0, keep equals order.size() and nothing
            // is zeroed.
            const auto keep = static_cast<std::size_t>(f * static_cast<double>(n)) - 1;
            for (std::size_t p = keep; p < order.size(); ++p)
                ab[order[p]][0] = 0.0;
            sweep_system all_terms(n, false, path, std::numeric_limits<double>::min());
            sweep_system nonzero(n, false, path, std::numeric_limits<double>::infinity());
            // first = 0 and last = 1, so only column 0 is reflected.
            const std::vector<double> t = time_variants({&all_terms, &nonzero}, ab, 0, 1, reps);
            const bool same = same_bits(all_terms, nonzero);
            all_same = all_same && same;
            // The ratio is nonzero time over every-term time: below 1, reflecting over the
            // non-zeros alone pays.
            std::printf("%5zu %6.2f %6.3f %12.5f %12.5f %10.3f  %s\n", n, f, f * f, t[0], t[1],
                        t[1] / t[0], same ? "same" : "DIFFERENT");
            std::fflush(stdout);
        }
    return all_same ? 0 : 1;
}

const char usage[] =
    "usage: structure_bench [--sizes N,N,...] [--reps R]\n"
    "       structure_bench --crossover [--sizes N,N,...] [--reps R]\n"
    "\n"
    "Times the sweep of banded, block-diagonal and sparse systems in both storages\n"
    "against the dense sweep of a random system of the same order (measured up to\n"
    "N = 1000, extrapolated as N^4 above), and checks that the storages leave the\n"
    "same bits.\n"
    "\n"
    "  --sizes N,N,...  orders (default 500,1000,2000,4000; with --crossover\n"
    "                   200,400,800; 2 to 20000)\n"
    "  --reps R         timed runs of each variant, the median shown (default 5)\n"
    "  --crossover      instead: one column whose reflection vector has a share f\n"
    "                   of non-zeros, reflected with every term and over its\n"
    "                   non-zeros alone, for f from 0.5 to 1: where the second\n"
    "                   stops paying\n"
    "  --help           print this text\n"
    "\n"
    "Exit status: 0; 1 when two variants left other bits; 2 for an argument\n"
    "refused.\n";

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    // Left empty until the end, so that the default orders can depend on --crossover, wherever it
    // appears.
    std::vector<std::size_t> sizes;
    int reps = 5;
    bool cross = false;
    // Arguments may come in any order; a later --sizes or --reps replaces an earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::vector<long> numbers;
        if (arg == "--help") {
            help(usage);
        } else if (arg == "--crossover") {
            cross = true;
        } else if (arg == "--sizes" || arg == "--reps") {
            if (i + 1 >= argc)
                refuse("structure_bench", arg + " needs a value", usage);
            // Takes the next argument as the value and skips past it.
            const std::string value = argv[++i];
            if (arg == "--sizes" && !number_list(value, 2, 20000, numbers))
                refuse("structure_bench", "--sizes takes orders from 2 to 20000: '" + value + "'",
                       usage);
            // --reps accepts a list parser's result only when it holds exactly one number.
            if (arg == "--reps" && (!number_list(value, 1, 1000, numbers) || numbers.size() != 1))
                refuse("structure_bench", "--reps takes a count from 1 to 1000: '" + value + "'",
                       usage);
            if (arg == "--sizes")
                sizes.assign(numbers.begin(), numbers.end());
            else
                reps = static_cast<int>(numbers[0]);
        } else {
            refuse("structure_bench", "unknown argument '" + arg + "'", usage);
        }
    }
    // The defaults differ by mode: smaller orders for the crossover.
    if (sizes.empty())
        sizes = cross ? std::vector<std::size_t>{200, 400, 800}
                      : std::vector<std::size_t>{500, 1000, 2000, 4000};
    // The mode decides both the output and the exit status.
    return cross ? crossover(sizes, reps) : structured_table(sizes, reps);
}
