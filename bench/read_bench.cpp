// Times reading system files: the project's reader (read_order and
// read_equation over one scanner, as the solvers read) against a plain
// fscanf loop ("%ld", then "%lg" for every number) on the same file, and
// the listing-mode echo against the fscanf/fprintf loop it replaces.  Both
// sides of a pair run alternately, and every reading must give the same
// bits.  The files are generated into a temporary folder and removed.
//
//   read_bench [--sizes 2000,4000] [--reps 5] [--kinds integers,decimals,zeros]
//   read_bench --write KIND N FILE     writes one system file and exits
//   read_bench --fscanf-loop FILE      reads FILE with the fscanf loop and exits
//   read_bench --shared FILE [--reps R]  times reading FILE on 1 and 2 threads
//
// Kinds: small integers (-9 to 9), 17-digit decimals ("%.17g"), and mostly
// zeros (a band of three "%.17g" diagonals in zeros).  --write can end the
// file with a word in place of its last number (kind "integers-word" and
// so on), which makes a program read everything and then fail.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arguments.h"
#include "sysfile/shared_read.h"
#include "sysfile/sysfile.h"

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Writes a system file of order n; false when it cannot be written.
bool write_system(const std::string& kind, long n, const std::string& path)
{
    const bool word_at_end = kind.size() > 5 && kind.compare(kind.size() - 5, 5, "-word") == 0;
    const std::string base = word_at_end ? kind.substr(0, kind.size() - 5) : kind;
    if (base != "integers" && base != "decimals" && base != "zeros")
        return false;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::mt19937_64 rng(static_cast<std::uint64_t>(n) * 31 + base.size());
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::fprintf(f, "%ld\n", n);
    std::string line;
    char number[40];
    for (long i = 0; i < n; ++i) {
        line.clear();
        for (long j = 0; j <= n; ++j) {
            const bool last = i == n - 1 && j == n;
            if (last && word_at_end) {
                line += "end";
            } else if (base == "integers") {
                line += std::to_string(static_cast<int>(rng() % 19) - 9);
            } else if (base == "zeros" && (j < i - 1 || j > i + 1) && j != n) {
                line += '0';
            } else {
                std::snprintf(number, sizeof number, "%.17g", unit(rng) * (j == i ? 10 : 1));
                line += number;
            }
            line += j == n ? '\n' : ' ';
        }
        std::fputs(line.c_str(), f);
    }
    return std::fclose(f) == 0;
}

// A digest of the bits of every number read and of their order, to check
// that the two ways agree; cheap, so that it hardly weighs in the times.
struct digest {
    std::uint64_t h = 0;
    std::uint64_t count = 0;
    void add(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h += bits * (2 * count + 1);
        ++count;
    }
    bool operator==(const digest&) const = default;
};

digest read_with_fscanf(const std::string& path)
{
    digest d;
    std::FILE* f = std::fopen(path.c_str(), "r");
    long n;
    if (std::fscanf(f, "%ld", &n) == 1 && n >= 1) {
        d.add(static_cast<double>(n));
        const auto total = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n + 1);
        double v;
        for (std::uint64_t k = 0; k < total && std::fscanf(f, "%lg", &v) == 1; ++k)
            d.add(v);
    }
    std::fclose(f);
    return d;
}

// The plain loop alone, for timing whole processes: how many numbers it read.
long fscanf_loop(const char* path)
{
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    long count = 0, n;
    double v;
    if (std::fscanf(f, "%ld", &n) == 1)
        for (++count; std::fscanf(f, "%lg", &v) == 1;)
            ++count;
    std::fclose(f);
    return count;
}

digest read_with_scanner(const std::string& path)
{
    digest d;
    std::FILE* f = std::fopen(path.c_str(), "r");
    {
        sysfile::scanner in(f);
        long n;
        if (sysfile::read_order(in, n)) {
            d.add(static_cast<double>(n));
            std::vector<double> row(static_cast<std::size_t>(n));
            double rhs;
            for (long i = 0; i < n && sysfile::read_equation(in, row.data(), row.size(), rhs); ++i) {
                for (double v : row)
                    d.add(v);
                d.add(rhs);
            }
        }
    }
    std::fclose(f);
    return d;
}

// The processor time of the calling thread, in seconds.
double thread_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A runner of plain threads, the caller being member 0, that notes the
// most processor time any member took: what the read would take with a
// core for each, whatever else runs on the machine.
struct thread_team {
    unsigned size;
    double busiest = 0;
};

void run_threads(void* team, void (*job)(void*, unsigned, unsigned), void* context)
{
    auto& t = *static_cast<thread_team*>(team);
    std::vector<double> seconds(t.size);
    auto timed = [&](unsigned p) {
        const double t0 = thread_seconds();
        job(context, p, t.size);
        seconds[p] = thread_seconds() - t0;
    };
    std::vector<std::thread> others;
    for (unsigned p = 1; p < t.size; ++p)
        others.emplace_back(timed, p);
    timed(0);
    for (std::thread& th : others)
        th.join();
    t.busiest = *std::max_element(seconds.begin(), seconds.end());
}

struct flat_rows {
    double* a;
    std::size_t n;
};

double* flat_row(void* context, std::size_t i)
{
    const auto& rows = *static_cast<flat_rows*>(context);
    return rows.a + i * rows.n;
}

// The file read as the programs read it (the order, then the equations in
// shares among `threads`), into storage obtained and touched beforehand:
// the seconds of the equations, the processor seconds of the busiest
// thread, and the digest of A and b.
double read_shared(const std::string& path, unsigned threads, digest& d, double& busiest)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    double seconds = 0;
    thread_team team{threads};
    if (f) {
        sysfile::scanner in(f);
        long n;
        if (sysfile::read_order(in, n)) {
            const auto order = static_cast<std::size_t>(n);
            std::vector<double> a(order * order, 1.0), b(order, 1.0);
            flat_rows held{a.data(), order};
            const sysfile::equation_rows rows{order, flat_row, b.data(), nullptr, &held};
            const double t0 = now(), cpu0 = thread_seconds();
            const sysfile::equations_read r = sysfile::read_equations(in, rows, {run_threads, &team, threads});
            seconds = now() - t0;
            busiest = threads > 1 ? team.busiest : thread_seconds() - cpu0;
            if (r.end == sysfile::equations_end::read)
                for (std::size_t i = 0; i < order; ++i) {
                    for (std::size_t j = 0; j < order; ++j)
                        d.add(a[i * order + j]);
                    d.add(b[i]);
                }
        }
    }
    if (f)
        std::fclose(f);
    return seconds;
}

// Reading `path` on one thread and on two, alternately.
int compare_shared(const std::string& path, int reps)
{
    std::vector<double> one, two, cpu_one, cpu_two;
    digest d1, d2;
    for (int r = 0; r < reps; ++r) {
        d1 = {};
        d2 = {};
        double busiest;
        one.push_back(read_shared(path, 1, d1, busiest));
        cpu_one.push_back(busiest);
        two.push_back(read_shared(path, 2, d2, busiest));
        cpu_two.push_back(busiest);
    }
    std::printf("equations of %s, medians of %d alternated runs:\n", path.c_str(), reps);
    std::printf("  1 thread  %.4f s (%.4f .. %.4f)\n", median(one), *std::min_element(one.begin(), one.end()),
                *std::max_element(one.begin(), one.end()));
    std::printf("  2 threads %.4f s (%.4f .. %.4f)  %.3f of one thread's time, same bits: %s\n", median(two),
                *std::min_element(two.begin(), two.end()), *std::max_element(two.begin(), two.end()),
                median(two) / median(one), d1 == d2 && d1.count > 0 ? "yes" : "NO");
    std::printf("  processor time of the busiest thread: 1 thread %.4f s, 2 threads %.4f s: %.3f\n",
                median(cpu_one), median(cpu_two), median(cpu_two) / median(cpu_one));
    return d1 == d2 && d1.count > 0 ? 0 : 1;
}

// The echo, old and new, into /dev/null; the digest is of the bytes written.
void echo_with_fscanf(std::FILE* from, std::FILE* to)
{
    double value;
    while (std::fscanf(from, "%lg", &value) == 1)
        std::fprintf(to, "%lg ", value);
}

double time_echo(const std::string& path, void (*echo)(std::FILE*, std::FILE*))
{
    std::FILE* from = std::fopen(path.c_str(), "r");
    std::FILE* to = std::fopen("/dev/null", "w");
    const double t0 = now();
    echo(from, to);
    std::fflush(to);
    const double t = now() - t0;
    std::fclose(from);
    std::fclose(to);
    return t;
}

const char usage[] =
    "usage: read_bench [--sizes N,N,...] [--reps R] [--kinds K,K,...]\n"
    "       read_bench --write KIND N FILE\n"
    "       read_bench --fscanf-loop FILE\n"
    "       read_bench --shared FILE [--reps R]\n"
    "\n"
    "Times the programs' reader against a plain fscanf(\"%lg\") loop on the same\n"
    "generated system files, alternately, and checks that both read the same bits;\n"
    "then the listing-mode echo against the fscanf/fprintf loop.\n"
    "\n"
    "  --sizes N,N,...     orders of the files (default 2000,4000; 1 to 20000)\n"
    "  --reps R            timed runs of each, the median shown (default 5)\n"
    "  --kinds K,K,...     kinds of file (default integers,decimals,zeros):\n"
    "                        integers  small integers, -9 to 9\n"
    "                        decimals  17-digit decimals (\"%.17g\")\n"
    "                        zeros     three diagonals of decimals in zeros\n"
    "  --write KIND N FILE write one system file of order N and exit; KIND may\n"
    "                      end in -word (integers-word, ...): the last number\n"
    "                      is then a word, so that a program reads it all and fails\n"
    "  --fscanf-loop FILE  read FILE with the fscanf loop alone and exit (for\n"
    "                      timing whole processes)\n"
    "  --shared FILE       time reading FILE's equations on one thread and on two\n"
    "                      (in shares, as the programs read them), alternately\n"
    "  --help              print this text\n"
    "\n"
    "Exit status: 0; 1 when the two read other bits, or a file cannot be written\n"
    "or read; 2 for an argument refused.\n";

bool known_kind(const std::string& kind)
{
    return kind == "integers" || kind == "decimals" || kind == "zeros";
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    std::vector<long> sizes = {2000, 4000};
    int reps = 5;
    std::vector<std::string> kinds = {"integers", "decimals", "zeros"};
    std::string shared_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        int values = 1;  // how many values follow the argument
        if (arg == "--write")
            values = 3;
        else if (arg != "--fscanf-loop" && arg != "--shared" && arg != "--sizes" && arg != "--reps" &&
                 arg != "--kinds")
            refuse("read_bench", "unknown argument '" + arg + "'", usage);
        if (i + values >= argc)
            refuse("read_bench", arg + " needs " + (values == 3 ? "KIND N FILE" : "a value"), usage);
        const std::string value = argv[i + 1];
        std::vector<long> numbers;
        if (arg == "--write") {
            long n;
            const bool word = value.size() > 5 && value.compare(value.size() - 5, 5, "-word") == 0;
            if (!known_kind(word ? value.substr(0, value.size() - 5) : value))
                refuse("read_bench", "unknown kind '" + value + "'", usage);
            if (!whole_number(argv[i + 2], 1, 20000, n))
                refuse("read_bench", std::string("--write takes an order from 1 to 20000: '") +
                                         argv[i + 2] + "'", usage);
            if (i + 4 < argc)
                refuse("read_bench", std::string("nothing may follow --write: '") + argv[i + 4] + "'",
                       usage);
            return write_system(value, n, argv[i + 3]) ? 0 : 1;
        }
        if (arg == "--fscanf-loop") {
            if (i + 2 < argc)
                refuse("read_bench",
                       std::string("nothing may follow --fscanf-loop: '") + argv[i + 2] + "'", usage);
            return fscanf_loop(value.c_str()) > 0 ? 0 : 1;
        }
        ++i;
        if (arg == "--shared") {
            shared_file = value;
        } else if (arg == "--sizes") {
            if (!number_list(value, 1, 20000, sizes))
                refuse("read_bench", "--sizes takes orders from 1 to 20000: '" + value + "'", usage);
        } else if (arg == "--reps") {
            if (!number_list(value, 1, 1000, numbers) || numbers.size() != 1)
                refuse("read_bench", "--reps takes a count from 1 to 1000: '" + value + "'", usage);
            reps = static_cast<int>(numbers[0]);
        } else {
            kinds = split(value);
            for (const std::string& kind : kinds)
                if (!known_kind(kind))
                    refuse("read_bench", "unknown kind '" + kind + "'", usage);
        }
    }

    if (!shared_file.empty())
        return compare_shared(shared_file, reps);

    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("read_bench." + std::to_string(static_cast<long>(now() * 1000)));
    fs::create_directories(dir);

    std::printf("%-9s %5s %8s %12s | %10s %10s %8s | %9s %9s | %7s\n", "kind", "N", "MB",
                "numbers", "fscanf s", "reader s", "speed-up", "MB/s", "Mnum/s", "same");
    bool all_same = true;
    std::vector<std::string> echo_lines;
    for (long n : sizes)
        for (const std::string& kind : kinds) {
            const std::string path = (dir / (kind + "-" + std::to_string(n) + ".txt")).string();
            if (!write_system(kind, n, path)) {
                std::fprintf(stderr, "cannot write %s as %s\n", path.c_str(), kind.c_str());
                return 1;
            }
            const double mb = static_cast<double>(fs::file_size(path)) / 1e6;
            std::vector<double> t_fscanf, t_reader, t_echo_old, t_echo_new;
            digest d_fscanf, d_reader;
            for (int r = 0; r < reps; ++r) {
                double t0 = now();
                d_fscanf = read_with_fscanf(path);
                t_fscanf.push_back(now() - t0);
                t0 = now();
                d_reader = read_with_scanner(path);
                t_reader.push_back(now() - t0);
            }
            if (n == sizes.front())
                for (int r = 0; r < reps; ++r) {
                    t_echo_old.push_back(time_echo(path, echo_with_fscanf));
                    t_echo_new.push_back(time_echo(path, sysfile::echo_numbers));
                }
            const bool same = d_fscanf == d_reader;
            all_same = all_same && same;
            const double tf = median(t_fscanf), tr = median(t_reader);
            const auto numbers = static_cast<double>(d_fscanf.count);
            std::printf("%-9s %5ld %8.1f %12.0f | %10.4f %10.4f %7.2fx | %9.0f %9.1f | %7s\n",
                        kind.c_str(), n, mb, numbers, tf, tr, tf / tr, mb / tr,
                        numbers / tr / 1e6, same ? "yes" : "NO");
            std::fflush(stdout);
            if (!t_echo_old.empty()) {
                char line[200];
                std::snprintf(line, sizeof line, "%-9s %5ld | %10.4f %10.4f %7.2fx",
                              kind.c_str(), n, median(t_echo_old), median(t_echo_new),
                              median(t_echo_old) / median(t_echo_new));
                echo_lines.push_back(line);
            }
            fs::remove(path);
        }
    std::printf("\nListing-mode echo into /dev/null (fscanf+fprintf loop vs echo_numbers):\n");
    std::printf("%-9s %5s | %10s %10s %8s\n", "kind", "N", "old s", "new s", "speed-up");
    for (const std::string& line : echo_lines)
        std::printf("%s\n", line.c_str());
    std::printf("\nmedians of %d alternated runs; MB/s and Mnum/s are the reader's\n", reps);
    fs::remove_all(dir);
    return all_same ? 0 : 1;
}
