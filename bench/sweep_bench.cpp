// Times the Householder sweep (the triangularisation of a dense random
// system) for every kernel path and both storages, checks that every
// variant gives the same bits as the reference loops, and relates the
// rates to the core's measured peak.
//
//   sweep_bench [--sizes 100,200,400,800] [--reps 5]
//               [--paths reference,portable,avx2,avx512]
//
// On a machine shared with other work the core's speed drifts, so each
// timed run is framed by two short peak measurements of its path, and its
// fraction of peak is taken against their mean; the table shows medians.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "peak.h"
#include "sweep_harness.h"

using namespace householder;

namespace {

// Flops of the trailing-block products: two per multiply-add.
double sweep_flops(std::size_t n)
{
    double f = 0;
    for (std::size_t m = 2; m <= n; ++m)
        f += 2.0 * static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(m - 1);
    return f;
}

double median(std::vector<double> x)
{
    std::sort(x.begin(), x.end());
    const std::size_t h = x.size() / 2;
    return x.size() % 2 ? x[h] : (x[h - 1] + x[h]) / 2;
}

const char* peak_name(kernel_path p)
{
    return p == kernel_path::reference ? "scalar" : kernel_name(p);
}

constexpr double frame_seconds = 0.1;  // each peak measurement beside a run

struct timing {
    double seconds;   // median over the runs, of one sweep
    double fraction;  // median over the runs, of the rate over the peak beside it
    bool same;        // every run left the expected bits
};

// `runs` timed runs of the sweep of (a0, b0); each run repeats the sweep
// `repeat` times (reloading the system in between, untimed).  The bits
// left are checked against `expected`, which the first run fills if empty.
timing time_sweep(sweep_system& sys, const std::vector<double>& a0, const std::vector<double>& b0,
                  int runs, int repeat, kernel_path peak_path, std::vector<double>& expected)
{
    using clock = std::chrono::steady_clock;
    const double flops = sweep_flops(sys.n);
    std::vector<double> seconds, fractions;
    bool same = true;
    for (int r = 0; r < runs; ++r) {
        const double before = peak_gflops(peak_path, frame_seconds);
        double elapsed = 0;
        for (int k = 0; k < repeat; ++k) {
            sys.load(a0, b0);
            const auto t0 = clock::now();
            sys.sweep();
            elapsed += std::chrono::duration<double>(clock::now() - t0).count();
        }
        const double after = peak_gflops(peak_path, frame_seconds);
        const double one = elapsed / repeat;
        seconds.push_back(one);
        fractions.push_back(flops / one / 1e9 / ((before + after) / 2));
        const std::vector<double> got = sys.result();
        if (expected.empty())
            expected = got;
        same = same && std::memcmp(got.data(), expected.data(), got.size() * sizeof(double)) == 0;
    }
    return {median(seconds), median(fractions), same};
}

const char usage[] =
    "usage: sweep_bench [--sizes N,N,...] [--reps R] [--paths P,P,...]\n"
    "\n"
    "Times the triangularisation of a dense random system for each kernel path in\n"
    "both storages, checks that every variant leaves the bits of the reference\n"
    "loops, and relates each rate to the core's peak measured around it.\n"
    "\n"
    "  --sizes N,N,...  orders of the systems (default 100,200,400,800; 2 to 20000)\n"
    "  --reps R         timed runs of each variant, the median shown (default 5)\n"
    "  --paths P,P,...  kernel paths to time (default: every one this CPU supports):\n"
    "                     reference  the plain loops\n"
    "                     portable   128-bit (SSE2) vectors, any x86-64\n"
    "                     avx2       256-bit vectors\n"
    "                     avx512     512-bit vectors\n"
    "                   a path this CPU does not support is named and skipped\n"
    "  --help           print this text\n"
    "\n"
    "GFLOP/s counts 2 flops per multiply-add of the trailing-block products,\n"
    "2 * sum of m^2 (m - 1) over the columns.  Exit status: 0; 1 when a variant\n"
    "left other bits; 2 for an argument refused.\n";

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    std::vector<std::size_t> sizes = {100, 200, 400, 800};
    int reps = 5;
    std::vector<kernel_path> paths;
    for (kernel_path p : all_kernel_paths)
        if (kernel_supported(p))
            paths.push_back(p);

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        if (arg != "--sizes" && arg != "--reps" && arg != "--paths")
            refuse("sweep_bench", "unknown argument '" + arg + "'", usage);
        if (i + 1 >= argc)
            refuse("sweep_bench", arg + " needs a value", usage);
        const std::string value = argv[++i];
        std::vector<long> numbers;
        if (arg == "--sizes") {
            if (!number_list(value, 2, 20000, numbers))
                refuse("sweep_bench", "--sizes takes orders from 2 to 20000: '" + value + "'", usage);
            sizes.assign(numbers.begin(), numbers.end());
        } else if (arg == "--reps") {
            if (!number_list(value, 1, 1000, numbers) || numbers.size() != 1)
                refuse("sweep_bench", "--reps takes a count from 1 to 1000: '" + value + "'", usage);
            reps = static_cast<int>(numbers[0]);
        } else {
            paths.clear();
            for (const std::string& name : split(value)) {
                bool known = false;
                for (kernel_path p : all_kernel_paths) {
                    if (name != kernel_name(p))
                        continue;
                    known = true;
                    if (kernel_supported(p))
                        paths.push_back(p);
                    else
                        std::printf("%s: not supported by this CPU, skipped\n", name.c_str());
                }
                if (!known)
                    refuse("sweep_bench", "unknown path '" + name + "'", usage);
            }
        }
    }
    if (paths.empty()) {
        std::printf("No requested path is supported by this CPU: nothing to time.\n");
        return 0;
    }
    // The reference loops first: every other variant is checked against
    // the first one run.
    std::sort(paths.begin(), paths.end());
    const kernel_path widest = best_kernel_path();

    std::printf("Peak of independent vector multiplies and adds, one core (mean over 1 s):\n");
    for (kernel_path p : all_kernel_paths)
        if (kernel_supported(p))
            std::printf("  %-9s %7.1f GFLOP/s\n", peak_name(p), peak_gflops(p, 1.0));

    std::printf("\nSweep of a dense random system of order N; medians of %d runs (the reference\n"
                "loops: one run above N = 400).  %% peak: each run's rate over the peak of its\n"
                "path measured just before and after it (for the reference loops, the peak of\n"
                "the %s path).  Speed-up: over the reference loops in the same storage.\n\n",
                reps, kernel_name(widest));
    std::printf("%5s  %-5s %-9s %10s %9s %7s %9s  %s\n", "N", "store", "path", "seconds",
                "GFLOP/s", "% peak", "speed-up", "bits");

    bool all_same = true;
    for (std::size_t n : sizes) {
        std::vector<double> a0(n * n), b0(n);
        std::uint64_t x = 88172645463325252ull + n;
        auto next = [&] {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            return static_cast<double>(x >> 11) * 0x1p-52 - 1.0;
        };
        for (double& e : a0) e = next();
        for (double& e : b0) e = next();

        const double flops = sweep_flops(n);
        std::vector<double> expected;
        double reference_seconds[2] = {};
        for (kernel_path p : paths) {
            const bool reference = p == kernel_path::reference;
            const int runs = reference && n > 400 ? 1 : reps;
            // Short sweeps are repeated within a run, to last some 10 ms.
            const int repeat = static_cast<int>(std::max(1.0, (reference ? 1e8 : 5e8) / flops));
            for (int storage = 0; storage < 2; ++storage) {
                sweep_system sys(n, storage == 0, p);
                const timing t = time_sweep(sys, a0, b0, runs, repeat, reference ? widest : p, expected);
                all_same = all_same && t.same;
                if (reference)
                    reference_seconds[storage] = t.seconds;
                char speedup[32] = "-";
                if (reference_seconds[storage] > 0)
                    std::snprintf(speedup, sizeof speedup, "%.1fx", reference_seconds[storage] / t.seconds);
                std::printf("%5zu  %-5s %-9s %10.4f %9.2f %6.1f%% %9s  %s\n", n,
                            storage == 0 ? "rows" : "flat", kernel_name(p), t.seconds,
                            flops / t.seconds / 1e9, 100 * t.fraction, speedup,
                            t.same ? "same" : "DIFFERENT");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\n%s\n", all_same ? "Every variant left the same bits in A and b as the first one run."
                                   : "SOME VARIANTS LEFT OTHER BITS THAN THE FIRST ONE RUN.");
    return all_same ? 0 : 1;
}
