// Times the Householder sweep (the triangularisation of a dense random
// system) for every kernel path, both storages and the thread counts asked
// for, checks that every variant gives the same bits as the reference
// loops, and relates the rates to the measured peak of the cores used.
//
//   sweep_bench [--sizes 100,200,400,800] [--reps 5]
//               [--paths reference,portable,avx2,avx512] [--threads 1,2]
//   sweep_bench --crossover [--threads T]
//
// On a machine shared with other work the cores' speed drifts, so each
// timed run is framed by two short peak measurements of its path on as
// many threads as it uses, and its fraction of peak is taken against their
// mean; the table shows medians.
//
// --crossover times the first column of systems of growing order, on one
// thread and shared among T (default 2): where the shared column starts to
// pay, which the sweep's shared_work is set from.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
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
                  int runs, int repeat, kernel_path peak_path, unsigned threads,
                  std::vector<double>& expected)
{
    using clock = std::chrono::steady_clock;
    const double flops = sweep_flops(sys.n);
    std::vector<double> seconds, fractions;
    bool same = true;
    for (int r = 0; r < runs; ++r) {
        const double before = peak_gflops(peak_path, frame_seconds, threads);
        double elapsed = 0;
        for (int k = 0; k < repeat; ++k) {
            sys.load(a0, b0);
            const auto t0 = clock::now();
            sys.sweep();
            elapsed += std::chrono::duration<double>(clock::now() - t0).count();
        }
        const double after = peak_gflops(peak_path, frame_seconds, threads);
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
    "usage: sweep_bench [--sizes N,N,...] [--reps R] [--paths P,P,...] [--threads T,T,...]\n"
    "       sweep_bench --crossover [--threads T]\n"
    "\n"
    "Times the triangularisation of a dense random system for each kernel path in\n"
    "both storages and each thread count, checks that every variant leaves the\n"
    "bits of the reference loops, and relates each rate to the peak of the cores\n"
    "used, measured around it.\n"
    "\n"
    "  --sizes N,N,...    orders of the systems (default 100,200,400,800; 2 to 20000)\n"
    "  --reps R           timed runs of each variant, the median shown (default 5)\n"
    "  --paths P,P,...    kernel paths to time (default: every one this CPU supports):\n"
    "                       reference  the plain loops\n"
    "                       portable   128-bit (SSE2) vectors, any x86-64\n"
    "                       avx2       256-bit vectors\n"
    "                       avx512     512-bit vectors\n"
    "                     a path this CPU does not support is named and skipped\n"
    "  --threads T,T,...  thread counts to time each path with (default 1; 1 to\n"
    "                     1024); one thread is timed too, for the speed-up over it\n"
    "  --crossover        instead of the table: the first column of systems of order\n"
    "                     40 to 400 on one thread and shared among T threads (the\n"
    "                     last of --threads, default 2), alternately: where sharing\n"
    "                     a column starts to pay\n"
    "  --help             print this text\n"
    "\n"
    "GFLOP/s counts 2 flops per multiply-add of the trailing-block products,\n"
    "2 * sum of m^2 (m - 1) over the columns.  Exit status: 0; 1 when a variant\n"
    "left other bits; 2 for an argument refused.\n";

// A system of order n with entries in [-1, 1), the same for every run.
void random_system(std::size_t n, std::vector<double>& a0, std::vector<double>& b0)
{
    a0.resize(n * n);
    b0.resize(n);
    std::uint64_t x = 88172645463325252ull + n;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return static_cast<double>(x >> 11) * 0x1p-52 - 1.0;
    };
    for (double& e : a0) e = next();
    for (double& e : b0) e = next();
}

// The first columns of a dense system of order m, reflected on one thread
// and shared among `threads` (every column shared, whatever its size),
// alternately; medians over many runs, per column.  Sixteen columns a run,
// as in a sweep, where the threads are still awake from the column before.
int crossover(unsigned threads)
{
    using clock = std::chrono::steady_clock;
    const kernel_path path = best_kernel_path();
    constexpr std::size_t columns = 16;
    std::printf("The first %zu columns of a dense system of order m (%s path), reflected on\n"
                "one thread and shared among %u; medians of alternated runs, per column.\n\n",
                columns, kernel_name(path), threads);
    std::printf("%5s %14s %12s %12s %8s\n", "m", "multiply-adds", "1 thread s", "shared s", "ratio");
    for (std::size_t m : {40, 60, 80, 100, 120, 140, 160, 200, 250, 300, 400}) {
        std::vector<double> a0, b0;
        random_system(m, a0, b0);
        sweep_system one(m, false, path, default_structured_share, 1, 0.0);
        sweep_system many(m, false, path, default_structured_share, threads, 0.0);
        const double work = static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(m - 1);
        const int runs = static_cast<int>(std::clamp(2.5e7 / work, 20.0, 500.0));
        std::vector<double> t1, tn;
        for (int r = 0; r < runs; ++r)
            for (sweep_system* sys : {&one, &many}) {
                sys->load(a0, b0);
                const auto t0 = clock::now();
                triangularise(sys->s, 0, columns);
                (sys == &one ? t1 : tn).push_back(std::chrono::duration<double>(clock::now() - t0).count() /
                                                  columns);
            }
        const double a = median(t1), b = median(tn);
        std::printf("%5zu %14.3g %12.3g %12.3g %8.2f\n", m, work, a, b, a / b);
        std::fflush(stdout);
    }
    return 0;
}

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
    std::vector<unsigned> thread_counts = {1};
    bool cross = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        if (arg == "--crossover") {
            cross = true;
            continue;
        }
        if (arg != "--sizes" && arg != "--reps" && arg != "--paths" && arg != "--threads")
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
        } else if (arg == "--threads") {
            if (!number_list(value, 1, 1024, numbers))
                refuse("sweep_bench", "--threads takes counts from 1 to 1024: '" + value + "'", usage);
            thread_counts.assign(numbers.begin(), numbers.end());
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
    if (cross)
        return crossover(thread_counts.back() > 1 ? thread_counts.back() : 2);
    // Speed-ups over one thread need one thread timed first.
    std::sort(thread_counts.begin(), thread_counts.end());
    thread_counts.erase(std::unique(thread_counts.begin(), thread_counts.end()), thread_counts.end());
    if (thread_counts.front() != 1)
        thread_counts.insert(thread_counts.begin(), 1);
    const bool threaded = thread_counts.size() > 1;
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
                "path on as many threads as it uses, measured just before and after it (for\n"
                "the reference loops, the peak of the %s path).  Speed-up: over the reference\n"
                "loops in the same storage%s.\n\n",
                reps, kernel_name(widest), threaded ? ", and over one thread of the same path" : "");
    std::printf("%5s  %-5s %-9s %7s %10s %9s %7s %9s%s  %s\n", "N", "store", "path", "threads", "seconds",
                "GFLOP/s", "% peak", "speed-up", threaded ? " x 1 thread" : "", "bits");

    bool all_same = true;
    for (std::size_t n : sizes) {
        std::vector<double> a0, b0;
        random_system(n, a0, b0);

        const double flops = sweep_flops(n);
        std::vector<double> expected;
        double reference_seconds[2] = {};
        for (kernel_path p : paths) {
            const bool reference = p == kernel_path::reference;
            const int runs = reference && n > 400 ? 1 : reps;
            // Short sweeps are repeated within a run, to last some 10 ms.
            const int repeat = static_cast<int>(std::max(1.0, (reference ? 1e8 : 5e8) / flops));
            for (int storage = 0; storage < 2; ++storage) {
                double one_thread = 0;
                for (unsigned threads : thread_counts) {
                    if (reference && threads > 1)
                        continue;
                    sweep_system sys(n, storage == 0, p, default_structured_share, threads);
                    const timing t = time_sweep(sys, a0, b0, runs, repeat, reference ? widest : p, threads,
                                                expected);
                    all_same = all_same && t.same;
                    if (reference)
                        reference_seconds[storage] = t.seconds;
                    if (threads == 1)
                        one_thread = t.seconds;
                    char speedup[32] = "-", over_one[32] = "-";
                    if (reference_seconds[storage] > 0)
                        std::snprintf(speedup, sizeof speedup, "%.1fx", reference_seconds[storage] / t.seconds);
                    if (one_thread > 0)
                        std::snprintf(over_one, sizeof over_one, "%.2fx", one_thread / t.seconds);
                    std::printf("%5zu  %-5s %-9s %7u %10.4f %9.2f %6.1f%% %9s", n, storage == 0 ? "rows" : "flat",
                                kernel_name(p), threads, t.seconds, flops / t.seconds / 1e9, 100 * t.fraction,
                                speedup);
                    if (threaded)
                        std::printf(" %10s", over_one);
                    std::printf("  %s\n", t.same ? "same" : "DIFFERENT");
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("\n%s\n", all_same ? "Every variant left the same bits in A and b as the first one run."
                                   : "SOME VARIANTS LEFT OTHER BITS THAN THE FIRST ONE RUN.");
    return all_same ? 0 : 1;
}
