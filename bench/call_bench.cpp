// Where the time of one library call goes, one thread, the blocked method:
//
//   call_bench [--reps R] [--seed S] [--library PATH] [ORDER...]
//
// Each round runs, in turn: the call hsolve_solve_with with a summary (so
// with the condition estimate and the residual) and without one; the same
// call through another build of libhsolve where --library names it; the
// call's steps one by one through the plan, each timed; and LAPACK's QR
// solve on one thread.  The table gives medians over the rounds.

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arguments.h"
#include "hsolve.h"
#include "householder/residual.h"
#include "householder/triangle.h"
#include "lapack_solve.h"
#include "plan/finish.h"
#include "plan/plan.h"
#include "rounds.h"
#include "systems.h"

namespace {

// Printed to standard output by --help, and to standard error after a refused argument.
const char usage[] =
    "usage: call_bench [--reps R] [--seed S] [--library PATH] [ORDER...]\n"
    "\n"
    "Times one thread's library call, hsolve_solve_with by the blocked method, on the\n"
    "dense random systems of make_system dense ORDER 0 SEED (row-major A as given),\n"
    "in rounds that run every variant in turn:\n"
    "\n"
    "  call             with a summary: the condition estimate and the residual are\n"
    "                   computed; its time over the sweep's, which its report gives\n"
    "  call, no summary neither estimate nor residual\n"
    "  --library        the same call with a summary through the libhsolve.so at PATH\n"
    "                   (another build), and its time over its own sweep's\n"
    "  steps            the call's steps one by one through the plan: the storage\n"
    "                   obtained; A and b copied, each row looked at as it is copied\n"
    "                   (finite, surveyed); the sweep; R's diagonal and the condition\n"
    "                   estimate; back substitution; the row sums of |A| and the\n"
    "                   residual; each as a fraction of the sweep\n"
    "  LAPACK QR        dgeqrf, dtrtrs, dormqr on one thread (solve_bench), where built;\n"
    "                   each call's time over it in the same round\n"
    "\n"
    "The solutions of every variant but LAPACK's must have the same bits.\n"
    "\n"
    "  ORDER...        orders of the systems, 2 to 10000 (default 1000 2000 4000)\n"
    "  --reps R        rounds (default 7; 1 to 100)\n"
    "  --seed S        of the random numbers (default 1)\n"
    "  --library PATH  another libhsolve.so to time beside this one\n"
    "  --help          print this text\n"
    "\n"
    "Exit status: 0; 1 when a solve failed or the bits differ; 2 for an argument refused.\n";

using solve_with = hsolve_status (*)(size_t, size_t, const double*, size_t, const double*, size_t, double*, size_t,
                                     const hsolve_settings*, hsolve_summary*);

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `seconds` is wall time around the call alone. `sweep` is the sweep time from the summary, which
// is filled in only when the summary is passed.
struct call_time {
    double seconds = 0, sweep = 0;
    bool ok = false;
};

// The clock covers only the solve call, not the settings. Without `summary`, nullptr is passed and
// the local summary keeps its initial values. `ok` holds only for HSOLVE_SOLVED.
call_time time_call(solve_with solve, std::size_t n, const std::vector<double>& a, const std::vector<double>& b,
                    std::vector<double>& x, bool summary)
{
    hsolve_settings settings = HSOLVE_SETTINGS_INIT;
    settings.threads = 1;
    settings.method = HSOLVE_METHOD_BLOCKED;
    hsolve_summary s = HSOLVE_SUMMARY_INIT;
    const auto start = std::chrono::steady_clock::now();
    const hsolve_status status =
        solve(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &settings, summary ? &s : nullptr);
    call_time t;
    t.seconds = since(start);
    t.sweep = s.report.sweep_seconds;
    t.ok = status == HSOLVE_SOLVED;
    return t;
}

// The call's steps, as the library takes them (library/solve_call.cpp).
enum step { obtaining, copying, sweeping, estimating, substituting, residual, steps };
// Indexed by `step`, in the same order as the enum.
const char* const step_names[steps] = {"storage obtained", "A, b copied and looked at", "sweep",
                                       "diagonal, estimate", "back substitution", "row sums, residual"};

// The caller's A and b, read through the row_source callbacks when the residual is taken.
struct row_major {
    const double* a;
    const double* b;
    std::size_t n;
};

// Rows are already contiguous in row-major A, so a pointer into A is returned and the buffer
// argument is unused. For example, with n = 1000 and i = 3 the result is a + 3000.
const double* row_of(void* context, std::size_t i, double*)
{
    const auto& s = *static_cast<const row_major*>(context);
    return s.a + i * s.n;
}

// With one right-hand side, the column index is ignored.
double b_of(void* context, std::size_t i, std::size_t)
{
    return static_cast<const row_major*>(context)->b[i];
}

// Replays the call's steps through the plan. Each next() stores the time since the previous mark
// in seconds[s] and restarts the clock, so each entry covers one step only; settling the plan
// happens before the clock starts. Returns false when the storage is not all obtained, when finish
// returns true, or when the residual is negative. Steps after an early return keep the zeros the
// caller set.
bool time_steps(std::size_t n, const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& x,
                double (&seconds)[steps])
{
    plan::request r;
    r.n = n;
    r.method = householder::solve_method::blocked;
    r.holds_a = true;
    r.residual = true;
    r.cap_threads = true;
    plan::solve_plan p;
    plan::settle(p, r);
    auto start = std::chrono::steady_clock::now();
    const auto next = [&](step s) {
        seconds[s] = since(start);
        start = std::chrono::steady_clock::now();
    };
    if (plan::obtain(p) != plan::obtained::all)
        return false;
    next(obtaining);
    // Each row is surveyed right after it is copied, so the copying time includes the look at
    // every row.
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(p.a.get() + i * n, a.data() + i * n, n * sizeof(double));
        plan::look_at_row(p, i, p.a.get() + i * n);
    }
    std::memcpy(p.b.get(), b.data(), n * sizeof(double));
    const householder::system_storage s = plan::storage(p);
    // Runs once after all rows are copied and before the sweep.
    plan::rows_looked_at(p, s);
    next(copying);
    plan::sweep(p, s);
    next(sweeping);
    // The triangle held in the swept storage feeds both the estimate and the back substitution.
    const householder::triangle_rows t = householder::held_triangle(s);
    if (plan::finish(p, t))
        return false;
    next(estimating);
    // Column 0 of the swept b is solved into the plan's x. It is then copied out so that main can
    // compare its bits with the library call's.
    plan::solve_column(p, t, s.b, s.b_stride, 0, p.x.get());
    std::memcpy(x.data(), p.x.get(), n * sizeof(double));
    next(substituting);
    // The residual is taken against the caller's untouched A and b rather than the swept copies,
    // with p.row as the scratch row.
    row_major original{a.data(), b.data(), n};
    const householder::row_source source{row_of, b_of, &original};
    const householder::sum_and_residual sums = householder::row_sum_and_residual(source, 0, x.data(), n, p.row.get());
    next(residual);
    return sums.residual >= 0;
}

// A byte comparison, so 0.0 and -0.0 count as different. y must hold at least x.size() entries.
bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    return std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// One table row: the median, least and greatest seconds, and the ratio's summary only when ratios
// were gathered.
void print(const char* name, const std::vector<double>& seconds, const std::vector<double>& ratio,
           const char* ratio_name)
{
    const round_summary s = summarise(seconds);
    std::printf("  %-28s %8.4f (%.4f to %.4f)", name, s.median, s.least, s.greatest);
    if (!ratio.empty()) {
        const round_summary r = summarise(ratio);
        std::printf("  %s %.3f (%.3f to %.3f)", ratio_name, r.median, r.least, r.greatest);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    long reps = 7, seed = 1;
    std::string library;
    std::vector<long> orders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        long value;
        // Anything not starting with "--" is taken as an order.
        if (arg.rfind("--", 0) != 0) {
            if (!whole_number(arg, 2, 10000, value))
                refuse("call_bench", "an order is a whole number from 2 to 10000: '" + arg + "'", usage);
            orders.push_back(value);
            continue;
        }
        if (arg != "--reps" && arg != "--seed" && arg != "--library")
            refuse("call_bench", "unknown argument '" + arg + "'", usage);
        if (i + 1 >= argc)
            refuse("call_bench", arg + " needs a value", usage);
        const std::string text = argv[++i];
        // The --library path is taken as given. A --reps value must be 1 to 100, and a --seed
        // value 0 to 999999999999999999, the 18 digits whole_number accepts.
        if (arg == "--library")
            library = text;
        else if (!whole_number(text, arg == "--reps" ? 1 : 0, arg == "--reps" ? 100 : 999999999999999999,
                               arg == "--reps" ? reps : seed))
            refuse("call_bench", "argument refused: '" + arg + " " + text + "'", usage);
    }
    solve_with other = nullptr;
    if (!library.empty()) {
        // RTLD_LOCAL keeps the other build's symbols out of the global namespace, so dlsym on its
        // handle finds that build's hsolve_solve_with rather than the linked one.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        other = handle ? reinterpret_cast<solve_with>(dlsym(handle, "hsolve_solve_with")) : nullptr;
        if (!other)
            refuse("call_bench", "--library: cannot load hsolve_solve_with from '" + library + "'", usage);
    }
    if (orders.empty())
        orders = {1000, 2000, 4000};
    std::printf("%s\n", lapack_description().c_str());
    // LAPACK is pinned to one thread to match the library call.
    if (lapack_built())
        lapack_threads(1);
    std::printf("one thread, the blocked method; %ld rounds, every variant in turn; medians (least to greatest)\n",
                reps);
    bool failed = false;
    for (const long order : orders) {
        const auto n = static_cast<std::size_t>(order);
        // `first` is empty for each new order, so the first successful solve of that order sets
        // the bits the rest must match.
        std::vector<double> a(n * n), b(n), x(n), first;
        // Each row of the matrix holds n coefficients followed by that row's b at index n.
        const systems::matrix ab = systems::random_dominant(n, static_cast<std::uint64_t>(seed));
        for (std::size_t i = 0; i < n; ++i) {
            std::copy(ab[i].begin(), ab[i].begin() + order, a.begin() + static_cast<std::ptrdiff_t>(i * n));
            b[i] = ab[i][n];
        }
        std::vector<double> call, call_ratio, bare, bare_ratio, lib, lib_ratio, lapack, call_lapack, bare_lapack,
            step_time[steps], step_share[steps];
        // `failed` is never cleared, so a failure in one order also marks the orders after it.
        const auto check = [&](bool ok) {
            if (!ok || (!first.empty() && !same_bits(first, x)))
                failed = true;
            if (first.empty())
                first = x;
        };
        for (long round = 0; round < reps; ++round) {
            const call_time c = time_call(hsolve_solve_with, n, a, b, x, true);
            check(c.ok);
            call.push_back(c.seconds);
            call_ratio.push_back(c.seconds / c.sweep);
            const call_time d = time_call(hsolve_solve_with, n, a, b, x, false);
            check(d.ok);
            bare.push_back(d.seconds);
            // The no-summary call reports no sweep, so its ratio uses the sweep time from the call
            // with a summary in the same round.
            bare_ratio.push_back(d.seconds / c.sweep);
            if (other) {
                const call_time o = time_call(other, n, a, b, x, true);
                check(o.ok);
                lib.push_back(o.seconds);
                lib_ratio.push_back(o.seconds / o.sweep);
            }
            // Zeroed so that steps skipped by an early return record 0.
            double seconds[steps] = {};
            check(time_steps(n, a, b, x, seconds));
            for (int s = 0; s < steps; ++s) {
                step_time[s].push_back(seconds[s]);
                // The sweep's own share is always 1, which print leaves out.
                step_share[s].push_back(seconds[s] / seconds[sweeping]);
            }
            if (lapack_built()) {
                const auto start = std::chrono::steady_clock::now();
                std::vector<double> y(n);
                // Only LAPACK's success is checked; its solution y is not compared.
                failed = !lapack_qr_solve(n, a.data(), b.data(), y.data()) || failed;
                lapack.push_back(since(start));
                // Both ratios use the LAPACK time of the same round.
                call_lapack.push_back(c.seconds / lapack.back());
                bare_lapack.push_back(d.seconds / lapack.back());
            }
        }
        std::printf("\norder %zu: seconds\n", n);
        print("call", call, call_ratio, "over its sweep");
        print("call, no summary", bare, bare_ratio, "over the call's sweep");
        if (other)
            print("call, --library", lib, lib_ratio, "over its sweep");
        for (int s = 0; s < steps; ++s)
            print(step_names[s], step_time[s], s == sweeping ? std::vector<double>{} : step_share[s], "of the sweep");
        if (lapack_built()) {
            print("LAPACK QR", lapack, {}, "");
            print("call over LAPACK QR", call_lapack, {}, "");
            print("no summary over LAPACK QR", bare_lapack, {}, "");
        }
        if (failed)
            std::printf("  a solve failed, or the solutions differ in their bits\n");
        // Each order's table appears as soon as it is done.
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
