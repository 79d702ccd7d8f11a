// Least squares beside LAPACK: hsolve_lstsq (the blocked method, one
// thread, A row-major as given and copied), hsolve_lstsq_in_place (one
// thread and every core, in a copy of A made before the clock starts) and
// LAPACK's dgels (LAPACKE on OpenBLAS, in a column-major copy of A made
// before the clock starts, the workspace it asks for; one thread and
// every core), on the same random A and b, every variant in turn in each
// round; medians of the rounds, in seconds.
//
//   least_squares_bench [--reps R] [MxN...]     (default: 4000x1000 20000x200)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "hsolve.h"
#include "lapack_solve.h"

namespace {

// Printed to standard output for --help, and to standard error after a refused argument.
const char* const usage =
    "usage: least_squares_bench [--reps R] [MxN...]\n"
    "Least squares of a dense random A (m x n, m >= n) and b: hsolve_lstsq (the\n"
    "blocked method, A row-major, copied by the call) on one thread, and\n"
    "hsolve_lstsq_in_place on one thread and on every core, beside LAPACK's dgels\n"
    "(A column-major) on one thread and on every core, each working in a copy of A\n"
    "made before its clock starts, alternated in each round; medians over the\n"
    "rounds, in seconds.\n"
    "  MxN        the shape (n from 1 to m, m up to 100000; default 4000x1000 20000x200)\n"
    "  --reps R   rounds (default 5; 1 to 100)\n"
    "  --help     print this text\n"
    "Exit status: 0, 1 where a solve failed, 2 for an argument refused.\n";

// Takes a copy, so the caller's order is kept. An even count gives the upper middle: of four
// values, index 2.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Splits at the first x or X. m must be 1 to 100000 and n 1 to m. "4000x1000" gives m 4000 and n
// 1000. "200x4000" is refused because n exceeds m, and "x5" is refused because the empty text
// before the x fails whole_number.
bool shape(const std::string& text, std::size_t& m, std::size_t& n)
{
    const std::size_t x = text.find_first_of("xX");
    long a, b;
    if (x == std::string::npos || !bench_arguments::whole_number(text.substr(0, x), 1, 100000, a) ||
        !bench_arguments::whole_number(text.substr(x + 1), 1, a, b))
        return false;
    m = static_cast<std::size_t>(a);
    n = static_cast<std::size_t>(b);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    long reps = 5;
    std::vector<std::pair<std::size_t, std::size_t>> shapes;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::size_t m, n;
        if (arg == "--help")
            help(usage);
        if (arg == "--reps") {
            if (i + 1 >= argc)
                refuse("least_squares_bench", "--reps needs a value", usage);
            if (!whole_number(argv[++i], 1, 100, reps))
                refuse("least_squares_bench", std::string("argument refused: '--reps ") + argv[i] + "'", usage);
        } else if (arg.rfind("--", 0) == 0) {
            refuse("least_squares_bench", "unknown argument '" + arg + "'", usage);
        } else if (!shape(arg, m, n)) {
            refuse("least_squares_bench", "a shape is MxN, whole numbers with 1 <= n <= m <= 100000: '" + arg + "'",
                   usage);
        } else {
            shapes.emplace_back(m, n);
        }
    }
    if (shapes.empty())
        shapes = {{4000, 1000}, {20000, 200}};
    // hardware_concurrency may return 0, which is raised to 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%s\n", lapack_description().c_str());
    std::printf("%14s %14s %14s %14s %14s %14s\n", "shape", "hsolve 1t", "in place 1t", "in place all", "dgels 1t",
                "dgels all");
    for (const auto& [m, n] : shapes) {
        // Seeded by the shape (4000x1000 gives 29000), so repeated runs see the same data.
        std::mt19937_64 random(m * 7 + n);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        // `work` is the in-place copy of A; `f` is the column-major copy for dgels, and `y` is the
        // right-hand side dgels overwrites with the solution.
        std::vector<double> a(m * n), b(m), x(n), f(m * n), y(m), work(m * n);
        for (double& v : a)
            v = d(random);
        for (double& v : b)
            v = d(random);
        // hsolve_lstsq reads a and copies it, while the in-place call overwrites `work`, which is
        // why prepare refills `work` before each in-place run.
        const auto ours = [&](unsigned threads, bool in_place) {
            hsolve_settings settings = HSOLVE_SETTINGS_INIT;
            settings.method = HSOLVE_METHOD_BLOCKED;
            settings.threads = threads;
            const hsolve_status s =
                in_place ? hsolve_lstsq_in_place(m, n, 1, work.data(), n, b.data(), 1, x.data(), 1, nullptr, &settings,
                                                 nullptr)
                         : hsolve_lstsq(m, n, 1, a.data(), n, b.data(), 1, x.data(), 1, nullptr, &settings, nullptr);
            return s == HSOLVE_SOLVED;
        };
        // OpenBLAS's thread count is shared state, so it is set on each call before dgels runs.
        const auto theirs = [&](unsigned threads) {
            lapack_threads(threads);
            return lapack_least_squares(m, n, f.data(), y.data());
        };
        // What each variant works in, made before its clock starts.
        const auto prepare = [&](int v) {
            // Variants 1 and 2 get a fresh row-major copy, and variants 3 and 4 a fresh transposed
            // f and y = b, because dgels overwrites both. Variant 0 needs nothing.
            if (v == 1 || v == 2)
                work = a;
            if (v >= 3) {
                for (std::size_t i = 0; i < m; ++i)
                    for (std::size_t j = 0; j < n; ++j)
                        f[i + j * m] = a[i * n + j];
                y = b;
            }
        };
        constexpr int count = 5;
        // The indices match the table's columns: 0 is hsolve_lstsq, 1 and 2 are in place on one
        // thread and on all cores, 3 and 4 are dgels on one thread and on all cores.
        const std::function<bool()> variants[count] = {[&] { return ours(1, false); }, [&] { return ours(1, true); },
                                                        [&] { return ours(cores, true); }, [&] { return theirs(1); },
                                                        [&] { return theirs(cores); }};
        std::vector<double> seconds[count];
        bool lapack = lapack_built();
        for (long r = 0; r < reps; ++r)
            for (int v = 0; v < count; ++v) {
                // Without LAPACK, variants 3 and 4 gather no times and print "-".
                if (v >= 3 && !lapack)
                    continue;
                prepare(v);
                const auto t0 = std::chrono::steady_clock::now();
                const bool solved = variants[v]();
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // Any failed variant ends the program at once with status 1, before its shape's
                // row is printed.
                if (!solved) {
                    std::fprintf(stderr, "least_squares_bench: %zux%zu: variant %d failed\n", m, n, v);
                    return 1;
                }
                seconds[v].push_back(s);
            }
        std::printf("%8zux%-5zu", m, n);
        for (int v = 0; v < count; ++v) {
            if (seconds[v].empty())
                std::printf(" %14s", "-");
            else
                std::printf(" %14.3f", median(seconds[v]));
        }
        std::printf("\n");
    }
    return 0;
}
