// A later right-hand side through a kept factorisation: the library's
// hsolve_factor_solve (the blocked method, one thread) beside LAPACK's
// dormqr + dtrtrs on its own QR factors of the same A (column-major, one
// thread), alternated in each round; medians of the rounds.
//
//   later_bench [--reps R] [ORDER...]     (default: 1000 2400 4000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "arguments.h"
#include "hsolve.h"
#include "lapack_solve.h"

namespace {

// Printed to standard output for --help, and to standard error after a refused argument.
const char* const usage =
    "usage: later_bench [--reps R] [ORDER...]\n"
    "A later right-hand side through a kept factorisation: hsolve_factor_solve\n"
    "(the blocked method, one thread, one column) beside LAPACK's dormqr + dtrtrs\n"
    "on its own QR factors of the same A (column-major, one thread), alternated\n"
    "in each round; medians over the rounds, in milliseconds.\n"
    "  ORDER      of the dense random A (2 to 20000; default 1000 2400 4000)\n"
    "  --reps R   rounds (default 21; 1 to 1000)\n"
    "  --help     print this text\n"
    "Exit status: 0, 1 where a factorisation failed, 2 for an argument refused.\n";

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so the caller's order is kept. An even count gives the upper middle: of four
// values, index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    long reps = 21;
    std::vector<std::size_t> orders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        long value;
        if (arg == "--help")
            help(usage);
        if (arg == "--reps") {
            if (i + 1 >= argc)
                refuse("later_bench", "--reps needs a value", usage);
            if (!whole_number(argv[++i], 1, 1000, reps))
                refuse("later_bench", std::string("argument refused: '--reps ") + argv[i] + "'", usage);
        } else if (arg.rfind("--", 0) == 0) {
            refuse("later_bench", "unknown argument '" + arg + "'", usage);
        } else if (!whole_number(arg, 2, 20000, value)) {
            refuse("later_bench", "an order is a whole number from 2 to 20000: '" + arg + "'", usage);
        } else {
            orders.push_back(static_cast<std::size_t>(value));
        }
    }
    if (orders.empty())
        orders = {1000, 2400, 4000};
    std::printf("%s\n", lapack_description().c_str());
    lapack_threads(1);
    std::printf("%8s %14s %14s %8s\n", "order", "hsolve (ms)", "LAPACK (ms)", "ratio");
    for (std::size_t n : orders) {
        // Seeded by the order, so each run of the same order gets the same A and b.
        std::mt19937_64 random(n);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        std::vector<double> a(n * n), b(n), x(n), y(n), f(n * n), tau(n);
        for (double& v : a)
            v = d(random);
        for (double& v : b)
            v = d(random);
        hsolve_settings settings = HSOLVE_SETTINGS_INIT;
        settings.method = HSOLVE_METHOD_BLOCKED;
        settings.threads = 1;
        hsolve_factorization* kept = nullptr;
        // The factorisation is done once, outside the timed rounds. Its failure ends the program
        // with status 1.
        if (hsolve_factor(n, a.data(), n, &settings, &kept, nullptr) != HSOLVE_SOLVED) {
            std::fprintf(stderr, "later_bench: order %zu: the factorisation failed\n", n);
            return 1;
        }
        // Transposes into column-major order: entry (i, j) moves from a[i * n + j] to f[i + j *
        // n]. With n = 3, (1, 2) moves from a[5] to f[7].
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                f[i + j * n] = a[i * n + j];
        // Returns false when LAPACK was not built or dgeqrf fails; then only the library is timed
        // and its LAPACK column prints "-".
        const bool lapack = lapack_qr_factor(n, f.data(), tau.data());
        std::vector<double> ours, theirs;
        // In each round the two solves run back to back on the same b.
        for (int r = 0; r < reps; ++r) {
            auto t0 = std::chrono::steady_clock::now();
            // Only the solve itself is timed; its status is not checked.
            hsolve_factor_solve(kept, 1, b.data(), 1, x.data(), 1, &settings);
            ours.push_back(seconds_since(t0));
            if (lapack) {
                t0 = std::chrono::steady_clock::now();
                lapack_qr_later(n, f.data(), tau.data(), b.data(), y.data());
                theirs.push_back(seconds_since(t0));
            }
        }
        hsolve_factor_free(kept);
        // The ratio is the library's median over LAPACK's, so below 1 means the library was
        // faster.
        if (lapack)
            std::printf("%8zu %14.2f %14.2f %8.2f\n", n, 1e3 * median(ours), 1e3 * median(theirs),
                        median(ours) / median(theirs));
        else
            std::printf("%8zu %14.2f %14s\n", n, 1e3 * median(ours), "-");
    }
    return 0;
}
