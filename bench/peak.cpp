/*
 * Measures a core's peak multiply and add rate in each kernel path's vector width. spin runs
 * independent chains of products and sums and returns the flops done. peak_gflops picks the
 * wrapper for the path, calls it in rounds of 2^20 iterations until the time is up, and divides
 * the flops by the elapsed time; the threaded form sums that rate over its threads.
 */
#include "peak.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

// Volatile, so the compiler cannot know the factor is 1 and drop the multiplies; since it is 1, p
// stays 1.0 and the sums only grow by one an iteration.
volatile double one = 1.0;

// A plain double has no lanes to index, so it is its own first lane.
inline double first_lane(double x) { return x; }
template <class V>
inline double first_lane(const V& x) { return x[0]; }

// CHAINS products p = p * one and sums s = s + p, each chain independent
// of the others: as many multiplies as adds, as in the product kernel.
// Returns the flops done.
template <class V, int CHAINS>
[[gnu::always_inline]] inline double spin(long iterations, double& sink)
{
    const V c = V{} + one;  // every lane 1.0, unknown to the compiler
    V p[CHAINS], s[CHAINS];
    for (int i = 0; i < CHAINS; ++i) {
        p[i] = V{} + 1.0;
        s[i] = V{};
    }
    for (long it = 0; it < iterations; ++it) {
        for (int i = 0; i < CHAINS; ++i)
            p[i] = p[i] * c;
        for (int i = 0; i < CHAINS; ++i)
            s[i] = s[i] + p[i];
    }
    double total = 0;
    for (int i = 0; i < CHAINS; ++i)
        total += first_lane(s[i]);
    sink += total;
    // Each chain does two flops a lane an iteration. For example, v4d with 7 chains does 2*7*4 =
    // 56 an iteration, about 58.7 million over a round of 2^20.
    return 2.0 * CHAINS * (sizeof(V) / sizeof(double)) * static_cast<double>(iterations);
}

double spin_scalar(long n, double& sink) { return spin<double, 7>(n, sink); }
double spin_sse2(long n, double& sink) { return spin<v2d, 7>(n, sink); }
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] double spin_avx2(long n, double& sink) { return spin<v4d, 7>(n, sink); }
[[gnu::target("avx512f")]] double spin_avx512(long n, double& sink) { return spin<v8d, 12>(n, sink); }
#endif

}  // namespace

double peak_gflops(householder::kernel_path path, double seconds)
{
    using householder::kernel_path;
    double (*spin_fn)(long, double&) = spin_scalar;
    switch (path) {
    case kernel_path::reference: spin_fn = spin_scalar; break;
    case kernel_path::portable: spin_fn = spin_sse2; break;
#if defined(__x86_64__) || defined(__i386__)
    case kernel_path::avx2: spin_fn = spin_avx2; break;
    case kernel_path::avx512: spin_fn = spin_avx512; break;
#else
    default: return 0;
#endif
    }
    using clock = std::chrono::steady_clock;
    double sink = 0, flops = 0;
    const auto start = clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    do
        flops += spin_fn(1 << 20, sink);
    while (clock::now() < until);
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    // Adding 0 * sink keeps the sums used, so the loops are not removed.
    return flops / elapsed / 1e9 + 0 * sink;
}

double peak_gflops(householder::kernel_path path, double seconds, unsigned threads)
{
    std::vector<double> rates(threads);
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; ++t)
        others.emplace_back([&, t] { rates[t] = peak_gflops(path, seconds); });
    rates[0] = peak_gflops(path, seconds);
    double total = 0;
    for (std::thread& th : others)
        th.join();
    for (double r : rates)
        total += r;
    return total;
}
