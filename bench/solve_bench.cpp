// Times the solve of dense systems by the blocked method (the library on
// one thread and on all, the whole program hsolve_flat), by the default
// method, and by LAPACK's QR and LU solves on OpenBLAS, side by side on the
// same matrices:
//
//   solve_bench [--reps R] [--explicit-up-to N] [--seed S] [--program PATH]
//               [--directory DIR] [ORDER...]
//
// Each round runs every variant once, in a fixed order, framed by the peak
// of one core and of all cores measured before and after it; the table
// gives medians over the rounds with their least and greatest, and each
// variant's time against LAPACK's QR solve on one thread in the same round,
// so that the machine's drift from round to round (it is shared) cancels.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "command_run.h"
#include "hsolve.h"
#include "householder/cores.h"
#include "householder/product.h"
#include "lapack_solve.h"
#include "peak.h"
#include "rounds.h"
#include "systems.h"

namespace {

const char usage[] =
    "usage: solve_bench [--reps R] [--explicit-up-to N] [--seed S] [--program PATH]\n"
    "                   [--directory DIR] [ORDER...]\n"
    "\n"
    "Times the solve of dense random systems (those of make_system dense ORDER 0\n"
    "SEED: entries in [-1, 1), ORDER added to the diagonal) side by side on the\n"
    "same matrices, in rounds that run every variant in turn:\n"
    "\n"
    "  blocked, library   hsolve_solve_with, the blocked method, on one thread\n"
    "                     and on all (threads = 0)\n"
    "  hsolve_flat        the whole program, --method=blocked --report --digits=17,\n"
    "                     on the system file; its report splits the time into\n"
    "                     reading, sweep and writing, the rest being the process's\n"
    "                     start, the checks of its report, and its exit\n"
    "  explicit, library  the default method on one thread, up to --explicit-up-to\n"
    "  LAPACK QR          dgeqrf, dtrtrs, dormqr through LAPACKE, OpenBLAS on one\n"
    "                     thread and on all, of the row-major A as the library\n"
    "                     gets it (factored as the column-major A^T it is)\n"
    "  LAPACK LU          dgetrf, dgetrs (dgesv's steps), the same way\n"
    "\n"
    "Each round is framed by the peak of one core and of all cores (independent\n"
    "vector multiplies and adds, the widest path this CPU has) measured for 0.3 s\n"
    "each before and after it.  For every order it prints, for each variant, the\n"
    "median over the rounds (least to greatest) of its seconds, of its GFLOP/s\n"
    "counted as 4/3 N^3 (the QR solves) and that rate's fraction of the peak of\n"
    "its threads, and of its time over LAPACK QR's on one thread in the same\n"
    "round; and the test ratio max|b - A x| / (max row sum |A| max|x| N eps) of\n"
    "its solution.  The library's blocked solution must have the same bits on\n"
    "one thread and on all, and in the program's solution file.  Without LAPACKE\n"
    "or OpenBLAS at configure time one line says so, and the rest is timed.\n"
    "\n"
    "  ORDER...            orders of the systems, 2 to 20000 (default 1000 2000 4000:\n"
    "                      about 2 minutes on 2 cores)\n"
    "  --reps R            rounds (default 3; 1 to 100)\n"
    "  --explicit-up-to N  time the default method for orders up to N (default 800,\n"
    "                      where it takes about 5 s, growing as N^4; 0: never)\n"
    "  --seed S            of the random numbers (default 1)\n"
    "  --program PATH      the hsolve_flat to run (default: hsolve_flat in the folder\n"
    "                      above this benchmark's, where the build puts it)\n"
    "  --directory DIR     where the system file of each order is written and then\n"
    "                      removed (default $TMPDIR, or /tmp): 82 MB at N = 2000,\n"
    "                      328 MB at N = 4000\n"
    "  --help              print this text\n"
    "\n"
    "Exit status: 0; 1 when a solve failed, a check did not hold or a file could\n"
    "not be written; 2 for an argument refused.\n";

// Each round calls the peak measurement four times (one core and all cores, before and after), so
// a round spends about 1.2 s on these frames besides its solves.
constexpr double frame_seconds = 0.3;  // each peak measurement beside a round

// Picks the branch of the round loop that runs a variant and what it records: only the program
// gets the report's split into reading, sweep and writing, and LAPACK LU gets no GFLOP/s, since
// 4/3 N^3 counts the QR solves.
enum class kind { library_blocked, program, library_explicit, lapack_qr, lapack_lu };

// One row of an order's table, made afresh for each order by add; its per-round vectors grow only
// in rounds where it succeeded, so they can be shorter than reps.
struct variant {
    std::string name;
    kind k;
    // The value 0 goes as it stands into the library's settings, becomes usable for LAPACK and the
    // 200 ms pause, and picks the all-core peak for the fraction.
    unsigned threads;  // 0: all the usable cores
    // Per round:
    std::vector<double> seconds, gflops, fraction, ratio;
    // The program's report, and the rate of its sweep.
    std::vector<double> reading, sweep, writing, rest, sweep_gflops, sweep_fraction;
    // Set at the first round the variant succeeds, so later rounds do not recompute the residual.
    bool tested = false;  // test_ratio holds the first round's
    double test_ratio = 0;
};

// The files of the order being timed, removed on SIGINT and SIGTERM too
// (a system file of order 4000 is 328 MB).
char system_path[4096], solution_path[4096], report_path[4096], scratch_dir[4096];

// Works only with unlink and rmdir on the fixed char arrays, so the signal handler can call it
// without the heap; an empty string marks a path not in use.
void remove_files()
{
    for (const char* p : {system_path, solution_path, report_path})
        if (*p)
            unlink(p);
    // rmdir fails while the folder still holds a file, so it only goes once the files above are
    // gone.
    if (*scratch_dir)
        rmdir(scratch_dir);
}

// Removes the files of the order being timed and exits with 128 plus the signal number (130 for
// SIGINT); _exit skips atexit handlers and stdio flushing.
extern "C" void on_signal(int signal)
{
    remove_files();
    _exit(128 + signal);
}

// "MODEL, C CPUs (K cores a socket); U usable by this process".
std::string machine_line(unsigned usable)
{
    // A missing /proc/cpuinfo leaves cpus at 0, which falls back to hardware_concurrency below.
    std::ifstream in("/proc/cpuinfo");
    std::string line, model = "CPU model unknown", cores_a_socket;
    unsigned cpus = 0;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // Keys in cpuinfo are padded with tabs before the colon: "model name\t: X" gives the key
        // "model name".
        key.erase(key.find_last_not_of(" \t") + 1);
        // The value starts two characters past the colon, after ": "; a line ending at the colon
        // gives an empty value.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        // Model and cores a socket are taken only while cpus is 1, that is, from the first
        // processor's block.
        if (key == "processor")
            ++cpus;
        else if (key == "model name" && cpus == 1)
            model = value;
        else if (key == "cpu cores" && cpus == 1)
            cores_a_socket = value;
    }
    if (cpus == 0)
        cpus = std::thread::hardware_concurrency();
    std::string text = model + ", " + std::to_string(cpus) + " logical CPU" + (cpus == 1 ? "" : "s");
    if (!cores_a_socket.empty())
        text += " (" + cores_a_socket + " cores a socket)";
    return text + "; " + std::to_string(usable) + " usable by this process";
}

// Any count other than 1, including 0 for all cores, is shown as the usable count.
std::string threads_text(unsigned threads, unsigned usable)
{
    if (threads == 1)
        return "1 thread";
    return std::to_string(usable) + " threads";
}

// max|b - A x| / (max row sum |A| max|x| n eps), the residual in long
// double: LAPACK's test ratio of a solve (below 30 is backward stable).
double test_ratio(std::size_t n, const std::vector<double>& a, const std::vector<double>& b,
                  const std::vector<double>& x, double norm_a)
{
    // The residual of each row is summed in long double, each entry of A widened before its
    // product; a zero x gives an infinite or NaN ratio, which the check at the end counts as not
    // below 30.
    long double worst = 0, largest_x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        long double r = b[i];
        for (std::size_t j = 0; j < n; ++j)
            r -= static_cast<long double>(a[i * n + j]) * x[j];
        worst = std::max(worst, std::fabs(r));
        largest_x = std::max(largest_x, std::fabs(static_cast<long double>(x[i])));
    }
    return static_cast<double>(worst / (norm_a * largest_x * static_cast<long double>(n) *
                                        std::numeric_limits<double>::epsilon()));
}

// A time of the program's report: "38.2 ms" or "1.23 s", after the label.
bool report_time(const std::string& report, const char* label, double& seconds)
{
    // The label must start a line indented by two spaces and be followed by a space; the first
    // such line is used, so "\n  sweep 38.2 ms" gives 0.0382.
    const std::string key = std::string("\n  ") + label + " ";
    const auto at = report.find(key);
    if (at == std::string::npos)
        return false;
    double value;
    char unit[3] = {};
    // %2[ms] takes up to two characters from m and s after the number; anything other than "ms" is
    // taken as seconds.
    if (std::sscanf(report.c_str() + at + key.size(), " %lf %2[ms]", &value, unit) != 2)
        return false;
    seconds = std::strcmp(unit, "ms") == 0 ? value / 1000 : value;
    return true;
}

// A missing file gives an empty string, so report_time fails and the program's round counts as
// failed.
std::string file_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The solution file's n numbers.
bool read_solution(const char* path, std::size_t n, std::vector<double>& x)
{
    // Reads the first n numbers, whitespace apart; anything after them is ignored, and fewer than
    // n gives false.
    std::FILE* in = std::fopen(path, "r");
    if (!in)
        return false;
    x.assign(n, 0.0);
    std::size_t read = 0;
    while (read < n && std::fscanf(in, "%lf", &x[read]) == 1)
        ++read;
    std::fclose(in);
    return read == n;
}

// memcmp compares representations, so -0.0 and 0.0 differ where == would call them equal.
bool same_bits(const std::vector<double>& x, const std::vector<double>& y)
{
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Columns: seconds (median, least to greatest), medians of GFLOP/s and of the fraction of the
// peak, the ratio to LAPACK QR on one thread, and the test ratio; empty columns print blanks to
// keep the alignment.
void print_row(const char* name, const std::vector<double>& seconds, const std::vector<double>& gflops,
               const std::vector<double>& fraction, const std::vector<double>& ratio, double test)
{
    // seconds is empty only when no round of this variant succeeded.
    if (seconds.empty()) {
        std::printf("  %-34s failed in every round\n", name);
        return;
    }
    char cell[96], line[512];
    const round_summary s = summarise(seconds);
    std::snprintf(cell, sizeof cell, "%.3g (%.3g to %.3g)", s.median, s.least, s.greatest);
    int used = std::snprintf(line, sizeof line, "  %-34s %-28s", name, cell);
    if (!gflops.empty())
        used += std::snprintf(line + used, sizeof line - used, " %7.1f %7.2f", summarise(gflops).median,
                              summarise(fraction).median);
    else
        used += std::snprintf(line + used, sizeof line - used, " %7s %7s", "", "");
    // The cell is reused blank so the ratio column stays aligned when there are no ratios.
    cell[0] = 0;
    if (!ratio.empty()) {
        const round_summary r = summarise(ratio);
        std::snprintf(cell, sizeof cell, "%.2f (%.2f to %.2f)", r.median, r.least, r.greatest);
    }
    used += std::snprintf(line + used, sizeof line - used, "  %-21s", cell);
    // NaN stands for no test ratio, as for the program's sub-rows, and leaves the column out.
    if (!std::isnan(test))
        std::snprintf(line + used, sizeof line - used, " %8.2g", test);
    std::string text(line);
    // Trims the blanks that padded empty trailing columns.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    // Defaults: 3 rounds, the default method up to order 800, seed 1.
    long reps = 3, explicit_up_to = 800, seed = 1;
    std::string program, directory;
    std::vector<long> orders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        long value;
        // An argument not starting with "--" is an order; orders run in the order given, repeats
        // included.
        if (arg.rfind("--", 0) != 0) {
            if (!whole_number(arg, 2, 20000, value))
                refuse("solve_bench", "an order is a whole number from 2 to 20000: '" + arg + "'", usage);
            orders.push_back(value);
            continue;
        }
        // An unknown option is refused before any value after it is taken.
        if (arg != "--reps" && arg != "--explicit-up-to" && arg != "--seed" && arg != "--program" &&
            arg != "--directory")
            refuse("solve_bench", "unknown argument '" + arg + "'", usage);
        if (i + 1 >= argc)
            refuse("solve_bench", arg + " needs a value", usage);
        const std::string text = argv[++i];
        bool ok = true;
        if (arg == "--reps")
            ok = whole_number(text, 1, 100, reps);
        else if (arg == "--explicit-up-to")
            ok = whole_number(text, 0, 20000, explicit_up_to);
        else if (arg == "--seed")
            ok = whole_number(text, 0, 999999999999999999, seed);
        else if (arg == "--program")
            program = text;
        else
            directory = text;
        if (!ok)
            refuse("solve_bench", "argument refused: '" + arg + " " + text + "'", usage);
    }
    // Only a named --program is checked here; a missing default is noted and its variant left out.
    if (!program.empty() && access(program.c_str(), X_OK) != 0)
        refuse("solve_bench", "--program: '" + program + "' is not a program that can be run", usage);
    if (directory.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR falls back to /tmp as an unset one does.
        directory = tmp && *tmp ? tmp : "/tmp";
    }
    const std::string pattern = directory + "/solve_bench.XXXXXX";
    // The 64 characters kept free leave room for the per-order names appended later, such as
    // "/20000-report.txt", in arrays of the same 4096 size.
    if (pattern.size() >= sizeof scratch_dir - 64)
        refuse("solve_bench", "--directory: the name is too long", usage);
    std::strcpy(scratch_dir, pattern.c_str());
    // mkdtemp fills in the XXXXXX in place; on failure the name is cleared so remove_files does
    // not try to rmdir it.
    if (!mkdtemp(scratch_dir)) {
        *scratch_dir = 0;
        refuse("solve_bench", "--directory: cannot make a folder in '" + directory + "'", usage);
    }
    if (orders.empty())
        orders = {1000, 2000, 4000};
    // The handlers go in once the folder exists, so an interrupt from here on removes it and the
    // order's files.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);

    std::string program_note;
    if (program.empty()) {
        char self[4096];
        // readlink does not terminate what it writes, hence one byte kept for the terminator;
        // /x/bench/solve_bench gives folder /x/bench and the program /x/hsolve_flat.
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length > 0) {
            self[length] = 0;
            std::string folder(self);
            folder.erase(folder.rfind('/'));
            program = folder.substr(0, folder.rfind('/') + 1) + "hsolve_flat";
        }
        // A default program that cannot be run drops only its variant; the rest is still timed.
        if (program.empty() || access(program.c_str(), X_OK) != 0) {
            program_note = "hsolve_flat not timed: not found beside the benchmark (" + program +
                           "); --program names it";
            program.clear();
        }
    }

    const unsigned usable = householder::usable_cores();
    const householder::kernel_path path = householder::best_kernel_path();
    std::printf("machine: %s; kernel path %s\n", machine_line(usable).c_str(),
                householder::kernel_name(path));
    std::printf("%s\n", lapack_description().c_str());
    if (!program_note.empty())
        std::printf("%s\n", program_note.c_str());
    else
        std::printf("the program: %s\n", program.c_str());
    std::printf("dense random systems (make_system dense N 0 %ld), one right-hand side; %ld round%s,\n"
                "every variant in turn in each; medians (least to greatest) over the rounds; GFLOP/s\n"
                "as 4/3 N^3 over the seconds (the QR solves), and its fraction of the peak of as\n"
                "many cores as the variant's threads, measured beside the round\n",
                seed, reps, reps == 1 ? "" : "s");
    // The header is flushed before the long timings, so it shows at once when stdout is a pipe or
    // file.
    std::fflush(stdout);

    bool failed = false;
    for (const long order_value : orders) {
        const auto n = static_cast<std::size_t>(order_value);
        // The system, row-major, as the library and LAPACK get it, and its file.
        std::vector<double> a(n * n), b(n);
        {
            // Each row of ab holds the n coefficients and then b; the block frees ab once a and b
            // are copied out.
            const systems::matrix ab = systems::random_dominant(n, static_cast<std::uint64_t>(seed));
            for (std::size_t i = 0; i < n; ++i) {
                std::copy(ab[i].begin(), ab[i].begin() + static_cast<long>(n), a.begin() + static_cast<long>(i * n));
                b[i] = ab[i][n];
            }
        }
        // norm_a is the largest row sum of |A|, the norm in test_ratio's denominator.
        double norm_a = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double row = 0;
            for (std::size_t j = 0; j < n; ++j)
                row += std::fabs(a[i * n + j]);
            norm_a = std::max(norm_a, row);
        }
        // With order 2000 the files are 2000.txt, 2000-x.txt and 2000-report.txt in the scratch
        // folder.
        const std::string prefix = std::string(scratch_dir) + "/" + std::to_string(n);
        std::snprintf(solution_path, sizeof solution_path, "%s-x.txt", prefix.c_str());
        std::snprintf(report_path, sizeof report_path, "%s-report.txt", prefix.c_str());
        if (!program.empty()) {
            std::snprintf(system_path, sizeof system_path, "%s.txt", prefix.c_str());
            // Written from the same order and seed as a and b, which the bit comparison with the
            // library's solution relies on.
            if (!systems::write_random_dominant(system_path, n, static_cast<std::uint64_t>(seed))) {
                std::fprintf(stderr, "solve_bench: cannot write the system file %s\n", system_path);
                // A file that cannot be written ends the whole run with 1, skipping the later
                // orders.
                remove_files();
                return 1;
            }
        }

        std::vector<variant> variants;
        const auto add = [&](const std::string& name, kind k, unsigned threads) {
            variant v;
            v.name = name;
            v.k = k;
            v.threads = threads;
            variants.push_back(v);
        };
        // The order of the add calls is the order the variants run within each round and the order
        // of the table's rows.
        add("blocked, library, 1 thread", kind::library_blocked, 1);
        if (usable > 1)
            add("blocked, library, " + threads_text(0, usable), kind::library_blocked, 0);
        if (!program.empty())
            add("hsolve_flat --method=blocked", kind::program, 1);
        // Orders are at least 2, so --explicit-up-to 0 never times the default method.
        const bool timed_explicit = order_value <= explicit_up_to;
        if (timed_explicit)
            add("explicit, library, 1 thread", kind::library_explicit, 1);
        if (lapack_built()) {
            add("LAPACK QR, 1 thread", kind::lapack_qr, 1);
            if (usable > 1)
                add("LAPACK QR, " + threads_text(0, usable), kind::lapack_qr, 0);
            add("LAPACK LU, 1 thread", kind::lapack_lu, 1);
            if (usable > 1)
                add("LAPACK LU, " + threads_text(0, usable), kind::lapack_lu, 0);
        }
        // 4/3 N^3 serves every variant except LU: at N = 1000 it is 1.33e9 flops, so 1.33 s reads
        // as 1.0 GFLOP/s.
        const double flops = 4.0 / 3.0 * std::pow(static_cast<double>(n), 3);

        // x is the output buffer shared by the library and LAPACK variants, overwritten by each;
        // blocked_bits keeps a copy of the first blocked solution, and program_x is read from the
        // solution file in round 0 only.
        std::vector<double> x(n), blocked_bits, program_x;
        std::vector<double> peak_one, peak_all;
        bool solve_failed = false, bits_differ = false;
        for (long round = 0; round < reps; ++round) {
            const double one_before = peak_gflops(path, frame_seconds);
            const double all_before = peak_gflops(path, frame_seconds, usable);
            std::vector<double> seconds(variants.size());
            for (std::size_t v = 0; v < variants.size(); ++v) {
                variant& var = variants[v];
                // Only LAPACK and the pause after it use this resolved count; the library gets
                // var.threads as it is.
                const unsigned threads = var.threads ? var.threads : usable;
                bool ok = true;
                double reading = 0, sweep = 0, writing = 0;
                // The clock starts before the branch; the program variant instead takes the wall
                // time from run_command.
                const auto start = std::chrono::steady_clock::now();
                if (var.k == kind::library_blocked || var.k == kind::library_explicit) {
                    hsolve_settings settings = HSOLVE_SETTINGS_INIT;
                    settings.threads = var.threads;
                    settings.method = var.k == kind::library_blocked ? HSOLVE_METHOD_BLOCKED
                                                                     : HSOLVE_METHOD_EXPLICIT;
                    ok = hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &settings,
                                           nullptr) == HSOLVE_SOLVED;
                } else if (var.k == kind::program) {
                    const command_timing t = run_command(
                        {program, "--method=blocked", "--report", "--digits=17", system_path, solution_path},
                        report_path);
                    seconds[v] = t.wall;
                    const std::string report = file_text(report_path);
                    // The program's round succeeds only when it exits successfully and its report
                    // gives all three times.
                    ok = t.ok && report_time(report, "reading", reading) &&
                         report_time(report, "sweep", sweep) && report_time(report, "writing", writing);
                } else {
                    // Set before each LAPACK call, since the variants alternate between one thread
                    // and all.
                    lapack_threads(threads);
                    ok = var.k == kind::lapack_qr ? lapack_qr_solve(n, a.data(), b.data(), x.data())
                                                  : lapack_lu_solve(n, a.data(), b.data(), x.data());
                }
                // Taken before the pause below, so the 200 ms wait is not counted in the time.
                if (var.k != kind::program)
                    seconds[v] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (var.k == kind::lapack_qr || var.k == kind::lapack_lu) {
                    // OpenBLAS's threads wait awake for a while after a call; let
                    // them fall asleep before the next variant or the peak.
                    if (threads > 1)
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
                // A zero time marks the round as failed for this variant: it adds nothing to the
                // rows and skips the bit check and the test ratio.
                if (!ok) {
                    std::fprintf(stderr, "solve_bench: order %zu: %s failed\n", n, var.name.c_str());
                    solve_failed = true;
                    seconds[v] = 0;
                    continue;
                }
                if (var.k == kind::program) {
                    var.reading.push_back(reading);
                    var.sweep.push_back(sweep);
                    var.writing.push_back(writing);
                    // The process's wall time less its reported parts: 2.0 s with 0.3, 1.5 and 0.1
                    // s leaves 0.1 s for start, checks and exit.
                    var.rest.push_back(seconds[v] - reading - sweep - writing);
                    // Only round 0's solution file is read; later rounds compare program_x as read
                    // then.
                    if (round == 0 && !read_solution(solution_path, n, program_x)) {
                        std::fprintf(stderr, "solve_bench: order %zu: cannot read %s\n", n, solution_path);
                        solve_failed = true;
                        seconds[v] = 0;
                        continue;
                    }
                }
                const std::vector<double>& solution = var.k == kind::program ? program_x : x;
                // The first blocked solution seen, normally the library's on one thread in round
                // 0, becomes the reference every later library-blocked and program solution must
                // match bit for bit.
                if (var.k == kind::library_blocked || var.k == kind::program) {
                    if (blocked_bits.empty())
                        blocked_bits = solution;
                    else if (!same_bits(blocked_bits, solution))
                        bits_differ = true;
                }
                if (!var.tested) {
                    var.test_ratio = test_ratio(n, a, b, solution, norm_a);
                    var.tested = true;
                }
            }
            const double one_after = peak_gflops(path, frame_seconds);
            const double all_after = peak_gflops(path, frame_seconds, usable);
            peak_one.push_back((one_before + one_after) / 2);
            peak_all.push_back((all_before + all_after) / 2);
            // The reference of the ratios: LAPACK's QR on one thread.
            double reference = 0;
            // Without LAPACK, or in a round where its one-thread QR failed, reference stays 0 and
            // that round adds no ratios.
            for (std::size_t v = 0; v < variants.size(); ++v)
                if (variants[v].k == kind::lapack_qr && variants[v].threads == 1)
                    reference = seconds[v];
            for (std::size_t v = 0; v < variants.size(); ++v) {
                variant& var = variants[v];
                if (seconds[v] <= 0)
                    continue;
                var.seconds.push_back(seconds[v]);
                if (reference > 0)
                    var.ratio.push_back(seconds[v] / reference);
                // The program runs with threads 1, so its rates are set against the one-core peak.
                const double peak = var.threads == 1 ? peak_one.back() : peak_all.back();
                if (var.k != kind::lapack_lu) {
                    var.gflops.push_back(flops / seconds[v] / 1e9);
                    var.fraction.push_back(var.gflops.back() / peak);
                }
                if (var.k == kind::program) {
                    // The sweep rate uses the same 4/3 N^3 over the report's sweep time alone.
                    var.sweep_gflops.push_back(flops / var.sweep.back() / 1e9);
                    var.sweep_fraction.push_back(var.sweep_gflops.back() / peak);
                }
            }
        }
        // This order's files go before the next order writes its own; the scratch folder stays
        // until the end.
        for (const char* p : {system_path, solution_path, report_path})
            unlink(p);

        const round_summary one = summarise(peak_one), all = summarise(peak_all);
        std::printf("\norder %zu: peak GFLOP/s beside the rounds: one core %.1f (%.1f to %.1f)", n,
                    one.median, one.least, one.greatest);
        if (usable > 1)
            std::printf(", %u cores %.1f (%.1f to %.1f)", usable, all.median, all.least, all.greatest);
        // Widths match print_row's so the header sits over its columns.
        std::printf("\n  %-34s %-28s %7s %7s  %-21s %8s\n", "variant", "seconds", "GFLOP/s", "of peak",
                    lapack_built() ? "time / LAPACK QR 1t" : "", "test");
        // An empty vector fills the columns the program's sub-rows do not have.
        const std::vector<double> none;
        for (const variant& var : variants) {
            print_row(var.name.c_str(), var.seconds, var.gflops, var.fraction, var.ratio,
                      var.tested ? var.test_ratio : NAN);
            if (var.k == kind::program && !var.seconds.empty()) {
                print_row("  reading", var.reading, none, none, none, NAN);
                print_row("  sweep", var.sweep, var.sweep_gflops, var.sweep_fraction, none, NAN);
                print_row("  writing", var.writing, none, none, none, NAN);
                print_row("  the rest", var.rest, none, none, none, NAN);
            }
        }
        if (!timed_explicit)
            std::printf("  %-34s not timed above order %ld (--explicit-up-to)\n", "explicit, library",
                        explicit_up_to);
        if (bits_differ) {
            std::printf("  the blocked solutions differ in their bits: a fault\n");
            std::fprintf(stderr, "solve_bench: order %zu: the blocked solutions differ in their bits\n", n);
        }
        bool unstable = false;
        for (const variant& var : variants)
            unstable = unstable || (var.tested && !(var.test_ratio < 30));
        if (unstable)
            std::fprintf(stderr, "solve_bench: order %zu: a test ratio is not below 30\n", n);
        // A failure at one order is remembered for the exit status while the later orders still
        // run.
        failed = failed || solve_failed || bits_differ || unstable;
        std::fflush(stdout);
    }
    *system_path = *solution_path = *report_path = 0;
    // With the paths cleared, this only removes the scratch folder.
    remove_files();
    return failed ? 1 : 0;
}
