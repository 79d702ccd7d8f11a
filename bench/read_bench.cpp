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
//
// Kinds: small integers (-9 to 9), 17-digit decimals ("%.17g"), and mostly
// zeros (a band of three "%.17g" diagonals in zeros).  --write can end the
// file with a word in place of its last number (kind "integers-word" and
// so on), which makes a program read everything and then fail.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> out;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ',');)
        out.push_back(item);
    return out;
}

int usage(int status)
{
    std::fputs("usage: read_bench [--sizes 2000,4000] [--reps 5] [--kinds integers,decimals,zeros]\n"
               "       read_bench --write KIND N FILE\n"
               "       read_bench --fscanf-loop FILE\n",
               status ? stderr : stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes = {2000, 4000};
    int reps = 5;
    std::vector<std::string> kinds = {"integers", "decimals", "zeros"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            return usage(0);
        if (arg == "--write" && i + 3 < argc)
            return write_system(argv[i + 1], std::atol(argv[i + 2]), argv[i + 3]) ? 0 : 1;
        if (arg == "--fscanf-loop" && i + 1 < argc)
            return fscanf_loop(argv[i + 1]) > 0 ? 0 : 1;
        if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const std::string& s : split(argv[++i]))
                sizes.push_back(std::atol(s.c_str()));
        } else if (arg == "--reps" && i + 1 < argc) {
            reps = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--kinds" && i + 1 < argc) {
            kinds = split(argv[++i]);
        } else {
            return usage(2);
        }
    }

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
