// hsolve_mpi on P processes against hsolve_flat: the same console text,
// exit status and solution file, byte for byte, for every system and every
// failure, and no process left behind.
//
//   mpi_test P      P processes, started as HSOLVE_MPIEXEC and its flags say

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "systems.h"

using namespace testing_support;

namespace {

unsigned processes = 2;

// The launcher and its flags, split at blanks, then `-n P`.
std::vector<std::string> launcher()
{
    std::vector<std::string> words;
    std::istringstream in(HSOLVE_MPIEXEC " " HSOLVE_MPIEXEC_FLAGS);
    for (std::string word; in >> word;)
        words.push_back(word);
    words.push_back("-n");
    words.push_back(std::to_string(processes));
    return words;
}

// A process of a run, as /proc shows it.
struct run_process {
    int pid = 0;
    int parent = 0;
    double cpu_seconds = 0;  // user and system
};

// The processes of hsolve_mpi that run in `dir`, the launcher's children.
std::vector<run_process> processes_in(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path where = fs::canonical(dir, ec), program = fs::canonical(HSOLVE_MPI_PATH, ec);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<run_process> found;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (fs::read_symlink(entry.path() / "exe", ec) != program || ec ||
            fs::read_symlink(entry.path() / "cwd", ec) != where || ec)
            continue;
        // pid (name) state parent ... utime stime: fields 4, 14 and 15.
        const std::string stat = read_file(entry.path() / "stat");
        const std::size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(after_name + 2));
        std::string state;
        long parent = 0;
        unsigned long long skip = 0, user = 0, system = 0;
        fields >> state >> parent;
        for (int field = 5; field <= 13; ++field)
            fields >> skip;
        fields >> user >> system;
        if (fields)
            found.push_back({std::stoi(name), static_cast<int>(parent), (user + system) / tick});
    }
    return found;
}

// What a run leaves when one of its processes dies, which may happen once
// in thousands of runs, or when it does not end: each process's standard
// output and error (Open MPI's launcher writes them to files of their own
// besides passing them on), the core file of each process that dumped one
// (where the kernel's core_pattern is a plain name, in the folder the run
// ran in), the stacks of the processes of a run that did not end, and
// what the launcher said.  Kept in a folder made where the tests run, named on
// standard error; removed at the end when nothing was kept.
struct evidence_keeper {
    std::string root;  // empty until the first run
    unsigned runs = 0;
    bool kept = false;

    // A folder for the next run's files.
    std::string next()
    {
        if (root.empty()) {
            std::string pattern = (std::filesystem::current_path() / "mpi_test_ranks-XXXXXX").string();
            if (!mkdtemp(pattern.data()))
                return "";
            root = pattern;
        }
        return root + "/run-" + std::to_string(++runs);
    }

    // Keeps the files of the run in `folder` (which ran in `dir`) when a
    // process died, or it did not end in time; else throws them away.
    void settle(const std::string& folder, const std::string& dir, const std::vector<std::string>& words,
                const run_result& r, bool signal_expected)
    {
        namespace fs = std::filesystem;
        std::vector<fs::path> cores;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("core"))
                cores.push_back(entry.path());
        // The programs exit with 0, 1, 2 or 255 of their own; 129 to 192
        // is 128 + a signal.
        const bool signalled = (r.status > 128 && r.status <= 128 + 64) ||
                               r.errors.find("exited on signal") != std::string::npos;
        const bool died = r.status < 0 || (signalled && !signal_expected) || !cores.empty();
        std::error_code ec;
        if (!died) {
            fs::remove_all(folder, ec);
            return;
        }
        fs::create_directories(folder, ec);
        for (const fs::path& core : cores)
            fs::rename(core, fs::path(folder) / core.filename(), ec);
        // A run that did not end: the launcher is gone, and the processes
        // it left are ended, after their threads' stacks are kept where a
        // debugger can take them.
        for (const run_process& p : processes_in(dir)) {
            const std::string pid = std::to_string(p.pid);
            const std::string take = "gdb -p " + pid + " -batch -ex 'thread apply all bt' >'" + folder +
                                     "/stacks-" + pid + ".txt' 2>&1 </dev/null";
            if (std::system("command -v gdb >/dev/null 2>&1") == 0 && std::system(take.c_str()) != 0)
                std::fprintf(stderr, "mpi_test: no stacks of process %d\n", p.pid);
            kill(p.pid, SIGKILL);
        }
        std::string said = "status " + std::to_string(r.status) + "\n";
        for (const std::string& w : words)
            said += w + " ";
        write_file(folder + "/launcher.txt", said + "\n" + r.errors);
        std::fprintf(stderr,
                     "mpi_test: a process died (status %d): the output of each process, the core files "
                     "and the launcher's words are kept in %s\n",
                     r.status, folder.c_str());
        kept = true;
    }

    ~evidence_keeper()
    {
        std::error_code ec;
        if (!root.empty() && !kept)
            std::filesystem::remove_all(root, ec);
    }
} evidence;

// What a run of hsolve_mpi may have besides its arguments.
struct mpi_extras {
    std::string limit_last = {};   // kB: the last process under that address-space limit
    bool signal_expected = false;  // the run is to be ended by a signal
};

// hsolve_mpi with `args` on P processes.
run_result run_mpi(const std::vector<std::string>& args, const std::string& dir, const mpi_extras& extras = {})
{
    std::vector<std::string> words = launcher();
    const std::string folder = evidence.next();
    if (HSOLVE_MPIEXEC_OPEN_MPI && !folder.empty())
        words.insert(words.end() - 2, {"--output-filename", folder});
    if (!extras.limit_last.empty() && processes > 1) {
        // Two application contexts: P - 1 processes as they are, and the
        // last one under an address-space limit.
        words.back() = std::to_string(processes - 1);
        words.push_back(HSOLVE_MPI_PATH);
        words.insert(words.end(), args.begin(), args.end());
        words.insert(words.end(), {":", "-n", "1", "sh", "-c"});
        std::string command = "ulimit -v " + extras.limit_last + "; exec " HSOLVE_MPI_PATH;
        for (const std::string& a : args)
            command += " '" + a + "'";
        words.push_back(command);
    } else {
        words.push_back(HSOLVE_MPI_PATH);
        words.insert(words.end(), args.begin(), args.end());
    }
    std::vector<std::string> rest(words.begin() + 1, words.end());
    const run_result r = run(words.front(), rest, "", dir, 300, 0, stderr_to::pipe);
    evidence.settle(folder, dir, words, r, extras.signal_expected);
    return r;
}

run_result run_flat(const std::vector<std::string>& args, const std::string& dir)
{
    return run(HSOLVE_FLAT_PATH, args, "", dir, 300, 0, stderr_to::pipe);
}

struct named_system {
    std::string name;
    std::string text;
};

std::vector<named_system> table()
{
    using namespace systems;
    std::vector<named_system> all;
    rng r(2020);
    all.push_back({"dense_50", system_text(random_dominant(50, 1))});
    all.push_back({"dense_131", system_text(random_dominant(131, 2))});
    for (structure s : all_structures)
        all.push_back({structure_name(s), system_text(structured(s, 90 + r.below(60), values::plain, r))});
    all.push_back({"sparse_fill_in", system_text(structured(structure::sparse, 200, values::plain, r, 4))});
    all.push_back({"negative_zeros", system_text(structured(structure::band, 100, values::signed_zero, r))});
    all.push_back({"subnormals", system_text(structured(structure::block_diagonal, 100, values::extreme, r))});
    for (int c = 0; c < 3; ++c)
        all.push_back({"inf_nan_" + std::to_string(c),
                       system_text(structured(all_structures[c * 2 + 1], 70, values::special, r))});
    all.push_back({"large_2^1000", system_text(systems::scaled(random_dominant(60, 3), 1000))});
    all.push_back({"small_2^-1000", system_text(systems::scaled(random_dominant(60, 4), -1000))});
    all.push_back({"product_sums_overflow",
                   "4\n-1 -1 -1.5 1.348269851146737e+308 12582908.5\n"
                   "1 1 -2.5 -1.348269851146737e+308 -12582912.5\n"
                   "1 -2 0.5 -1.348269851146737e+308 -12582912.5\n"
                   "1 -2 -3.5 1.348269851146737e+308 12582907.5\n"});
    all.push_back({"hilbert_12", system_text(hilbert(12))});
    // Column 10, held by process 1 or beyond, cancels: the warning names it.
    all.push_back({"cancelling_column_11", system_text(cancelling(20, 10, 1e-8, 1e-4, 1))});
    matrix singular = random_dominant(80, 5);
    singular[40] = singular[7];
    all.push_back({"degenerate", system_text(singular)});
    all.push_back({"zero_first_column", "3\n0 1 2 3\n0 4 5 6\n0 7 8 10\n"});
    all.push_back({"order_1", "1\n-2 1\n"});
    all.push_back({"order_2", "2\n1 1 3\n1 -1 1\n"});
    return all;
}

// The lines of standard error that the program wrote (those that begin
// with its name), the name taken off; the launcher's own are left out.
std::string told(const run_result& r, const std::string& name)
{
    std::string lines;
    std::istringstream in(r.errors);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(name + ": "))
            lines += line.substr(name.size()) + "\n";
    return lines;
}

// `text` with the word that holds the byte at `fraction` of it, or the
// next one, replaced by `word`.
std::string with_word_at(std::string text, double fraction, const std::string& word)
{
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(text.size()));
    while (at > 0 && !space(text[at - 1]))
        --at;
    while (at < text.size() && space(text[at]))
        ++at;
    std::size_t end = at;
    while (end < text.size() && !space(text[end]))
        ++end;
    return text.replace(at, end - at, word);
}

class Mpi : public ::testing::Test {};

// hsolve_mpi on `sys` with `options` and --threads 1 and 2 against
// hsolve_flat with `options`: the console, the exit status, the solution
// file, written with all 17 digits, which show every bit of x, and what
// standard error tells (the degeneracy, the warnings for an ill-conditioned
// system and for a column that cancels).
// Options only hsolve_mpi takes (--grid) are given to it alone.
void expect_same_as_flat(const named_system& sys, const std::vector<std::string>& options,
                         const std::vector<std::string>& thread_counts = {"--threads=1", "--threads=2"})
{
    temp_dir dir;
    write_file(dir / "sys.txt", sys.text);
    std::vector<std::string> args, mpi_only;
    for (const std::string& o : options)
        (o.starts_with("--grid") ? mpi_only : args).push_back(o);
    args.insert(args.end(), {"--digits=17", "sys.txt", "flat.txt"});
    const run_result flat = run_flat(args, dir.path);
    args.back() = "mpi.txt";
    args.insert(args.begin(), mpi_only.begin(), mpi_only.end());
    for (const std::string& threads : thread_counts) {
        std::vector<std::string> with_threads = args;
        with_threads.insert(with_threads.begin(), threads);
        std::string what = sys.name + " " + threads;
        for (const std::string& o : options)
            what += " " + o;
        const run_result mpi = run_mpi(with_threads, dir.path);
        EXPECT_EQ(mpi.console, flat.console) << what;
        EXPECT_EQ(mpi.status, flat.status) << what << ": " << mpi.errors;
        EXPECT_EQ(read_file(dir / "mpi.txt"), read_file(dir / "flat.txt")) << what;
        EXPECT_EQ(told(mpi, "hsolve_mpi"), told(flat, "hsolve_flat")) << what;
    }
}

// Every system of the table as hsolve_flat solves it, also with threads in
// each process.
TEST_F(Mpi, SameAsFlat)
{
    for (const named_system& sys : table())
        expect_same_as_flat(sys, {});
}

// The blocked method: panels of 128 columns dealt out whole, so that the
// larger systems give each process several panels, its own next panel or
// another's, b on a process that holds panels or on one that holds none.
TEST_F(Mpi, BlockedSameAsFlat)
{
    using namespace systems;
    std::vector<named_system> all = table();
    rng r(2033);
    all.push_back({"dense_520", system_text(random_dominant(520, 6))});
    all.push_back({"dense_700", system_text(random_dominant(700, 7))});
    all.push_back({"band_600", system_text(structured(structure::band, 600, values::plain, r))});
    all.push_back({"sparse_450", system_text(structured(structure::sparse, 450, values::plain, r, 4))});
    all.push_back({"large_2^1020_300", system_text(systems::scaled(random_dominant(300, 8), 1020))});
    for (const named_system& sys : all)
        expect_same_as_flat(sys, {"--method=blocked"});
}

// The end of the solve on R where it lies: R's rows dealt out in blocks of
// 128, back substitution and the condition estimate made block after
// block by their holders.  Orders at and across the blocks' edges, so that
// the last block is whole, one row long or one short, and on two to four
// processes some hold no block, or no column; and exact zeros on the
// diagonal in the first, a middle and the last block, which every process
// must find alike (the degeneracy line as hsolve_flat writes it).
TEST_F(Mpi, EndWhereRLiesSameAsFlat)
{
    using namespace systems;
    const auto zero_column = [](std::size_t n, std::size_t column, unsigned seed) {
        matrix m = random_dominant(n, seed);
        for (auto& row : m)
            row[column] = 0.0;
        return m;
    };
    // Upper triangular (the sweep leaves it as it is, but for signs), its
    // diagonal about 4, with one entry set: inf in row 5 and column 290
    // leaves the diagonal finite, so the estimate finds it in R's rows;
    // 1e308 in row 130 and column 260 overflows back substitution's sums,
    // which are made again scaled, and the estimate lies beyond the range.
    const auto triangular_with = [](std::size_t row, std::size_t column, double value) {
        const std::size_t n = 300;
        matrix m = random_dominant(n, 24);
        for (std::size_t i = 0; i < n; ++i) {
            std::fill_n(m[i].begin(), i, 0.0);
            m[i][i] -= static_cast<double>(n) - 4;
        }
        m[row][column] = value;
        return m;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<named_system> blocked = {
        {"dense_127", system_text(random_dominant(127, 11))},
        {"dense_128", system_text(random_dominant(128, 12))},
        {"dense_129", system_text(random_dominant(129, 13))},
        {"dense_256", system_text(random_dominant(256, 14))},
        {"dense_257", system_text(random_dominant(257, 15))},
        {"dense_385", system_text(random_dominant(385, 16))},
        // Its warning gives the condition estimate, made over three blocks.
        {"hilbert_300", system_text(hilbert(300))},
        {"zero_column_3_of_300", system_text(zero_column(300, 3, 17))},
        {"zero_column_200_of_300", system_text(zero_column(300, 200, 18))},
        {"zero_column_299_of_300", system_text(zero_column(300, 299, 19))},
        {"triangular_inf_in_row_5", system_text(triangular_with(5, 290, inf))},
        {"triangular_1e308_in_row_130", system_text(triangular_with(130, 260, 1e308))},
    };
    for (const named_system& sys : blocked)
        expect_same_as_flat(sys, {"--method=blocked"});
    // The default method deals tiles of 8 columns: every block of rows
    // takes its rows from every process.
    const std::vector<named_system> explicit_method = {
        {"dense_129", system_text(random_dominant(129, 21))},
        {"dense_257", system_text(random_dominant(257, 22))},
        {"zero_column_130_of_140", system_text(zero_column(140, 130, 23))},
        {"triangular_inf_in_row_5", system_text(triangular_with(5, 290, inf))},
        {"triangular_1e308_in_row_130", system_text(triangular_with(130, 260, 1e308))},
    };
    for (const named_system& sys : explicit_method)
        expect_same_as_flat(sys, {});
}

// The blocked method on a grid of process rows and columns (--grid=PRxPC):
// panels round the process columns, chunks of 256 rows round the process
// rows, every sum over rows formed chunk by chunk where the chunk lies and
// added in chunk order.  Every shape of the processes there are, against
// hsolve_flat byte for byte: orders of one panel or less (process columns
// with no panel), of one chunk or less (process rows with no chunk), and
// across both; a band whose panels reach few rows; inf and NaN, subnormals
// and the range's ends where their rows lie in several chunks; degenerate
// systems whose zero lies in a later chunk; a file that ends early.  One
// row of four or six processes, and one column of six, take no step that
// fewer processes do not, and are left out.
TEST_F(Mpi, GridSameAsFlat)
{
    using namespace systems;
    std::vector<std::string> shapes;
    for (unsigned rows = 1; rows <= processes; ++rows)
        if (processes % rows == 0 && (rows > 1 || processes <= 3) && (processes < 6 || rows < processes))
            shapes.push_back(std::to_string(rows) + "x" + std::to_string(processes / rows));
    const auto with = [](matrix m, std::size_t row, std::size_t column, double value) {
        m[row][column] = value;
        return m;
    };
    const auto zero_column = [](std::size_t n, std::size_t column, unsigned seed) {
        matrix m = random_dominant(n, seed);
        for (auto& row : m)
            row[column] = 0.0;
        return m;
    };
    matrix repeated = random_dominant(600, 35);
    repeated[400] = repeated[7];
    rng r(2047);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<named_system> all = {
        {"order_1", "1\n-2 1\n"},
        {"dense_7", system_text(random_dominant(7, 31))},
        {"dense_129", system_text(random_dominant(129, 32))},
        {"dense_300", system_text(random_dominant(300, 33))},
        {"dense_600", system_text(random_dominant(600, 34))},
        {"band_600", system_text(structured(structure::band, 600, values::plain, r))},
        {"special_300", system_text(structured(structure::sparse, 300, values::special, r, 4))},
        {"subnormals_520", system_text(structured(structure::block_diagonal, 520, values::extreme, r))},
        {"nan_in_row_400", system_text(with(random_dominant(600, 36), 400, 3, nan))},
        {"inf_in_row_300", system_text(with(random_dominant(400, 37), 300, 350, inf))},
        {"large_2^1020_300", system_text(systems::scaled(random_dominant(300, 38), 1020))},
        {"small_2^-1000_300", system_text(systems::scaled(random_dominant(300, 39), -1000))},
        {"zero_column_300_of_600", system_text(zero_column(600, 300, 40))},
        {"rows_7_and_400_alike", system_text(repeated)},
    };
    // A file that ends in row 551, after process row 1 of two has all its
    // rows: every process stops alike.
    const std::string dense = all[4].text;
    std::size_t cut = 0;
    for (int line = 0; line < 552; ++line)
        cut = dense.find('\n', cut) + 1;
    all.push_back({"ends_in_row_551", dense.substr(0, cut + 100)});
    // Bad words in the shares of two later processes: the first is told.
    all.push_back({"bad_words_in_two_shares", with_word_at(with_word_at(dense, 0.93, "y"), 0.6, "x")});
    // A grid of one row is the layout of the tables above: two systems show
    // that --grid=1xP asks for it.
    for (const std::string& shape : shapes)
        for (const named_system& sys : all)
            if (!shape.starts_with("1x") || sys.name == "dense_300" || sys.name == "zero_column_300_of_600")
                expect_same_as_flat(sys, {"--method=blocked", "--grid=" + shape}, {"--threads=1"});
    // Threads in each process: the products a process column shares are
    // made by one thread of each, the rest as before.
    for (const std::string& shape : shapes)
        if (!shape.starts_with("1x"))
            expect_same_as_flat(all[4], {"--method=blocked", "--grid=" + shape}, {"--threads=2"});
}

// Every process reads its own share of a regular system file: files so
// small that the cuts between the shares fall inside numbers and lines,
// some shares hold nothing and some begin past the last number; a number
// longer than the reader's buffer across several cuts; CRLF, tabs and
// blank lines; words of several numbers ("5-6"), which the shares cannot
// place; and failures in the shares of processes other than 0, where the
// first in the file is the one told even when a later share holds one
// too.  The console, status, solution file and reason as hsolve_flat's,
// for both methods where the system is read.
TEST_F(Mpi, SharesOfTheFileAsFlat)
{
    using namespace systems;
    const std::string dense = system_text(random_dominant(12, 51));  // 17 digits a number: about 3.5 kB
    std::string one_line = dense;  // columns counted from a line that began in another share
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    const std::string long_one = "1." + std::string(20000, '0') + "1";
    const std::string long_bad = std::string(20000, '7') + "x";
    const std::vector<named_system> read = {
        {"order_1", "1\n-2 1\n"},
        {"order_2_no_last_newline", "2\n1 1 3\n1 -1 1"},
        {"dense_12", dense},
        {"crlf_tabs_blank_lines",
         "3\r\n\r\n  1\t2 3 4\r\n\t5 6 7.5 8 \r\n\r\n9 1e0 +.5 -0\r\n\r\n"},
        {"number_of_20002_digits", "3\n2 1 1 4\n1 " + long_one + " 0 5\n0 1 3 6\n"},
        {"words_of_two_numbers", "3\n2 1 1 4\n1 3-0 5\n0 1 3 6-1\n"},
        {"word_of_two_in_the_middle", with_word_at(dense, 0.5, "3.5-2")},
        {"more_numbers_than_the_system", dense + "1 2 3\n4 x\n"},
    };
    for (const named_system& sys : read)
        for (const char* method : {"--method=explicit", "--method=blocked"})
            expect_same_as_flat(sys, {method}, {"--threads=1"});
    const std::vector<named_system> failing = {
        {"bad_word_late", with_word_at(dense, 0.9, "x")},
        {"bad_words_middle_and_late", with_word_at(with_word_at(dense, 0.9, "y"), 0.55, "x")},
        {"bad_words_early_and_late", with_word_at(with_word_at(dense, 0.9, "y"), 0.35, "x")},
        {"bad_words_on_one_line", with_word_at(with_word_at(one_line, 0.9, "y"), 0.55, "x")},
        {"word_of_two_then_bad_word", with_word_at(with_word_at(dense, 0.8, "x"), 0.3, "3-2")},
        {"bad_word_after_crlf", "3\r\n1 2 3 4\r\n5 6 7 8\r\n9 1 ,5 3\r\n"},
        {"bad_word_of_20001_bytes", "3\n2 1 1 4\n1 3 0 5\n0 " + long_bad + " 3 6\n"},
        {"ends_in_a_row", dense.substr(0, dense.find('\n', dense.size() / 2))},
        {"ends_after_the_order", "3\n"},
        {"order_wrong", "3x\n1 2 3 4\n5 6 7 8\n9 1 2 3\n"},
    };
    for (const named_system& sys : failing)
        expect_same_as_flat(sys, {}, {"--threads=1"});
    expect_same_as_flat(failing[1], {"--method=blocked"}, {"--threads=1"});
}

// --grid is refused, as an unknown option is, before any file is touched,
// where its shape is not the run's process count, is no shape, or has more
// than one row for the default method.
TEST_F(Mpi, GridRefused)
{
    if (processes != 2)
        GTEST_SKIP() << "run on two processes";
    const std::map<std::string, std::string> folder = {{"sys.txt", "2\n1 1 3\n1 -1 1\n"},
                                                       {"output.txt", "old\n"}};
    struct refusal_case {
        std::vector<std::string> args;
        std::string reason;
    };
    const refusal_case cases[] = {
        {{"--method=blocked", "--grid=2x2", "sys.txt"}, "grid 2x2 has 4 processes, the run 2"},
        {{"--method=blocked", "--grid=1x1", "sys.txt"}, "grid 1x1 has 1 processes, the run 2"},
        {{"--method=blocked", "--grid=2", "sys.txt"}, "invalid grid '2' (PRxPC, as in 2x3)"},
        {{"--method=blocked", "--grid=0x2", "sys.txt"}, "invalid grid '0x2' (PRxPC, as in 2x3)"},
        {{"--method=blocked", "--grid", "sys.txt"}, "option '--grid' requires a shape, as in '--grid=2x3'"},
        {{"--grid=2x1", "sys.txt"},
         "grid 2x1: the default method takes only one row of processes (1x2); use it with --method=blocked"},
    };
    for (const refusal_case& c : cases) {
        temp_dir dir;
        for (const auto& [name, bytes] : folder)
            write_file(dir / name, bytes);
        const run_result got = run_mpi(c.args, dir.path);
        EXPECT_EQ(got.status, 255) << c.reason;
        EXPECT_EQ(got.console, "") << c.reason;
        EXPECT_EQ(told(got, "hsolve_mpi"), ": " + c.reason + "\n") << got.errors;
        EXPECT_EQ(all_files(dir.path), folder) << c.reason;
    }
    // The default method's one row is taken.
    expect_same_as_flat({"order_2", folder.at("sys.txt")}, {"--grid=1x2"}, {"--threads=1"});
}

// Files that cannot be opened, cannot be read, or declare a bad order: the
// same console text, exit status, files left behind and reasons as
// hsolve_flat; and with --fail, the same statuses that tell the outcome.
TEST_F(Mpi, FailuresAsFlat)
{
    struct failure_case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> before;
    };
    const failure_case cases[] = {
        {"missing_system", {"none.txt", "sol.txt"}, {{"sol.txt", "old\n"}}},
        {"folder_as_system", {"folder/", "sol.txt"}, {{"folder/x", ""}}},
        {"unopenable_solution", {"sys.txt", "nodir/sol.txt"}, {{"sys.txt", "2\n1 1 3\n1 -1 1\n"}}},
        {"short_file", {"sys.txt", "sol.txt"}, {{"sys.txt", "3\n1 2 3 4\n5 6 7 8\n9 10\n"}}},
        {"word_in_last_row", {"sys.txt", "sol.txt"}, {{"sys.txt", "3\n1 2 3 4\n5 6 7 8\n9 10 x 12\n"}}},
        {"order_zero", {"sys.txt", "sol.txt"}, {{"sys.txt", "0\n"}}},
        {"order_negative", {"sys.txt", "sol.txt"}, {{"sys.txt", "-3\n1 2\n"}}},
        {"order_a_word", {"sys.txt", "sol.txt"}, {{"sys.txt", "two\n1 1 3\n"}}},
        {"order_huge_short_file", {"sys.txt", "sol.txt"}, {{"sys.txt", "50000\n1 2 3\n"}}},
        {"order_square_overflows", {"sys.txt", "sol.txt"}, {{"sys.txt", "3037000500\n1 2 3\n"}}},
        {"order_largest_long", {"sys.txt", "sol.txt"}, {{"sys.txt", "9223372036854775807 1\n"}}},
        {"order_beyond_long", {"sys.txt", "sol.txt"}, {{"sys.txt", "9223372036854775808 1\n"}}},
        {"refused_option", {"--hlep", "sys.txt"}, {{"sys.txt", "1 4 8\n"}, {"output.txt", "old\n"}}},
        {"fail_solved", {"--fail", "sys.txt", "sol.txt"}, {{"sys.txt", "2\n1 1 3\n1 -1 1\n"}}},
        {"fail_degenerate", {"--fail", "sys.txt", "sol.txt"}, {{"sys.txt", "2\n0 1 2\n0 3 4\n"}}},
        {"fail_short_file", {"--fail", "sys.txt", "sol.txt"}, {{"sys.txt", "2\n1 1 3\n"}}},
        {"fail_missing_system", {"--fail", "none.txt", "sol.txt"}, {}},
        {"fail_not_written", {"--fail", "sys.txt", "/dev/full"}, {{"sys.txt", "1 4 8\n"}}},
        {"option_after_the_names", {"sys.txt", "sol.txt", "--fail"}, {{"sys.txt", "2\n0 1 2\n0 3 4\n"}}},
    };
    for (const failure_case& c : cases) {
        std::map<std::string, std::string> after[2];
        run_result got[2];
        for (int program = 0; program < 2; ++program) {
            temp_dir dir;
            for (const auto& [name, bytes] : c.before)
                write_file(dir / name, bytes);
            got[program] = program == 0 ? run_flat(c.args, dir.path) : run_mpi(c.args, dir.path);
            after[program] = all_files(dir.path);
        }
        EXPECT_EQ(got[1].console, got[0].console) << c.name;
        EXPECT_EQ(got[1].status, got[0].status) << c.name;
        EXPECT_EQ(after[1], after[0]) << c.name;
        // Storage that cannot be had is told as what each process needs.
        const std::string flat_told = told(got[0], "hsolve_flat"), mpi_told = told(got[1], "hsolve_mpi");
        const std::string needs = ": sys.txt: order 3037000500 needs ";
        if (flat_told.starts_with(needs)) {
            EXPECT_TRUE(mpi_told.starts_with(needs)) << c.name << ": " << mpi_told;
            const std::string each =
                " in each of " + std::to_string(processes) + (processes == 1 ? " process\n" : " processes\n");
            EXPECT_TRUE(mpi_told.ends_with(each)) << c.name << ": " << mpi_told;
        } else {
            EXPECT_EQ(mpi_told, flat_told) << c.name;
        }
    }
}

// A mistyped option in the system file's place is refused before any file
// is touched, as hsolve_flat refuses it: the system file named after it
// keeps its bytes, and no solution file appears.  Every process decides
// it from its own arguments, whatever their number: run on two only, as
// each run that ends with a status other than 0 costs Open MPI's mpirun
// some two seconds.
TEST_F(Mpi, MistypedOptionKeepsTheSystem)
{
    if (processes != 2)
        GTEST_SKIP() << "run on two processes";
    const std::map<std::string, std::string> folder = {{"sys.txt", "2\n1 1 3\n1 -1 1\n"},
                                                       {"output.txt", "old\n"}};
    const std::vector<std::string> mistakes[] = {
        {"-v", "sys.txt"},
        {"-h", "sys.txt", "output.txt"},
        {"--threads=2", "-t2", "sys.txt"},
        {"-lx", "sys.txt"},
    };
    for (const std::vector<std::string>& args : mistakes) {
        temp_dir dir;
        for (const auto& [name, bytes] : folder)
            write_file(dir / name, bytes);
        const run_result r = run_mpi(args, dir.path);
        const std::string& option = args[args[0].starts_with("--") ? 1 : 0];
        EXPECT_EQ(r.status, 255) << option;
        EXPECT_EQ(r.console, "") << option;
        EXPECT_NE(r.errors.find("hsolve_mpi: unrecognized option '" + option + "' (a file of that name: './" +
                                option + "')\nTry 'hsolve_mpi --help'.\n"),
                  std::string::npos)
            << r.errors;
        EXPECT_EQ(all_files(dir.path), folder) << option;
    }
}

// Listing mode with nothing on standard input (mpirun's input at its end):
// the default names are used, both files echoed, and the run ends, as
// hsolve_flat's does with its input closed.
TEST_F(Mpi, ListingWithoutInput)
{
    temp_dir dir;
    write_file(dir / "input.txt", "2\n1 1 3\n1 -1 1\n");
    const run_result mpi = run_mpi({"-l"}, dir.path);
    const run_result flat = run_flat({"-l"}, dir.path);
    EXPECT_EQ(mpi.console, flat.console);
    EXPECT_EQ(mpi.status, 0) << mpi.errors;
    EXPECT_NE(mpi.console.find("Output File:\n2 1 \n"), std::string::npos) << mpi.console;
}

// A process that cannot obtain its storage, the others having obtained
// theirs: every process ends, and process 0 reports it as hsolve_flat
// reports it under the same limit, saying what each process needs.  Each
// process holds its columns only: at this order one process's share
// fits under a limit at which two of them would not.
TEST_F(Mpi, OneProcessCannotAllocate)
{
    if (processes < 2)
        GTEST_SKIP() << "needs two processes";
    temp_dir dir;
    // 38.4 GB for hsolve_flat; 12.8 GB in all for hsolve_mpi.
    write_file(dir / "huge.txt", "40000\n1 2 3\n");
    const std::string limit = std::to_string(10'000'000 / processes);  // kB: below the last one's share
    const run_result mpi = run_mpi({"--report", "huge.txt", "mpi.txt"}, dir.path, {.limit_last = limit});
    const run_result flat = run(HSOLVE_FLAT_PATH, {"--report", "huge.txt", "flat.txt"}, "", dir.path, 60,
                                std::stoull(limit) * 1024, stderr_to::pipe);
    EXPECT_EQ(mpi.console, "Program was finished unsuccessfully!\n");
    EXPECT_EQ(mpi.console, flat.console);
    EXPECT_EQ(mpi.status, flat.status);
    EXPECT_EQ(read_file(dir / "mpi.txt"), "");
    const std::string each = " in each of " + std::to_string(processes) + " processes";
    EXPECT_NE(mpi.errors.find("huge.txt: order 40000 needs "), std::string::npos) << mpi.errors;
    EXPECT_NE(mpi.errors.find(each), std::string::npos) << mpi.errors;
    EXPECT_NE(flat.errors.find("huge.txt: order 40000 needs 38.4 GB"), std::string::npos) << flat.errors;
}

// Each process holds its columns of A and its buffers: no H, no T, and R
// stays where it lies, its rows dealt out in blocks into the room A leaves
// once it is done with.  The largest resident size among the processes of a dense run of
// order 1200 (its rusage, through the launcher that waits for them), less
// that of a run of order 2 (MPI's own memory), stays near 8 N^2 / P bytes:
// half of it again as margin, and 8 MB for the packing buffers and process
// 0's batches of rows.  The blocked method's panels, their copies and each
// thread's buffers are O(N nb): 32 MB of them at most.
TEST_F(Mpi, EachProcessHoldsItsShare)
{
    if (processes != 2)
        GTEST_SKIP() << "measured on two processes";
    const std::size_t order = 1200;
    temp_dir dir;
    ASSERT_TRUE(systems::write_random_dominant(dir / "dense.txt", order, 1));
    write_file(dir / "small.txt", "2\n1 1 3\n1 -1 1\n");
    const double share_mb = 8.0 * order * order / processes / (1024 * 1024);
    struct method_case {
        const char* option;
        double margin_mb;
    };
    for (const method_case m : {method_case{"--method=explicit", 0.5 * share_mb + 8}, method_case{"--method=blocked", 32}}) {
        const run_result small = run_mpi({m.option, "small.txt", "small_out.txt"}, dir.path);
        const run_result dense = run_mpi({m.option, "dense.txt", "dense_out.txt"}, dir.path);
        ASSERT_EQ(dense.console, "Program was finished successfully!\n") << m.option << dense.errors;
        const double grown_mb = static_cast<double>(dense.peak_kb - small.peak_kb) / 1024;
        EXPECT_LT(grown_mb, share_mb + m.margin_mb)
            << m.option << ": the largest process grew by " << grown_mb << " MB; its share of A is " << share_mb
            << " MB";
    }
}

// The run in which a process once died after process 0 had written the
// right solution (one run in about 3 200, on 4 processes), again and
// again: a dense system of order 130 whose entries are powers of two
// descending along each row, signs mixed, -0.0 among them.  Each run ends
// with status 0 and hsolve_flat's solution file; a run in which a process
// dies keeps what it left (evidence_keeper).
TEST_F(Mpi, RepeatedRunsEndCleanly)
{
    if (processes != 4)
        GTEST_SKIP() << "the case was seen on four processes";
    const std::size_t n = 130;
    systems::rng r(130);
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            const double x = std::ldexp(1.0, -static_cast<int>((i + j) % 50));
            ab[i][j] = r.chance(0.2) ? -0.0 : r.chance(0.5) ? -x : x;
        }
    for (std::size_t i = 0; i < n; ++i)
        ab[i][i] = r.chance(0.5) ? 8.0 : -8.0;
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(ab));
    ASSERT_EQ(run_flat({"--digits=17", "sys.txt", "flat.txt"}, dir.path).status, 0);
    const std::string expected = read_file(dir / "flat.txt");
    for (int round = 0; round < 20; ++round) {
        const run_result mpi = run_mpi({"--digits=17", "sys.txt", "mpi.txt"}, dir.path);
        ASSERT_EQ(mpi.status, 0) << "round " << round << ": " << mpi.errors;
        ASSERT_EQ(read_file(dir / "mpi.txt"), expected) << "round " << round;
    }
}

// The process among `ps` that has `path` open, or 0.
int holding(const std::vector<run_process>& ps, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    for (const run_process& p : ps)
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(p.pid) + "/fd", ec))
            if (fs::read_symlink(fd.path(), ec) == target && !ec)
                return p.pid;
    return 0;
}

// Opens the FIFO `path` for writing once a process opens it for reading,
// within a minute; -1 if none does.
int open_when_read(const std::string& path)
{
    for (int i = 0; i < 6000; ++i) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool write_all(int fd, const std::string& bytes)
{
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The offsets of the file `name` that a process read, as strace showed
// its main thread's openat, read, pread64, lseek and close (strings cut to
// nothing): each range [begin, end), merged, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> bytes_read(const std::string& trace, const std::string& name)
{
    std::map<long, std::uint64_t> open_at;  // the file's descriptors, and where each stands
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t paren = line.find('('), equals = line.rfind(" = ");
        if (paren == std::string::npos || equals == std::string::npos)
            continue;
        const std::string call = line.substr(0, paren);
        const long result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
        if (call == "openat") {
            const std::size_t quote = line.find('"'), end = line.find('"', quote + 1);
            const std::string path = line.substr(quote + 1, end - quote - 1);
            if (result >= 0 && (path == name || path.ends_with("/" + name)))
                open_at[result] = 0;
            continue;
        }
        const long fd = std::strtol(line.c_str() + paren + 1, nullptr, 10);
        const auto file = open_at.find(fd);
        if (file == open_at.end())
            continue;
        if (call == "close") {
            open_at.erase(file);
        } else if (call == "lseek" && result >= 0) {
            file->second = static_cast<std::uint64_t>(result);
        } else if (call == "read" && result > 0) {
            ranges.emplace_back(file->second, file->second + static_cast<std::uint64_t>(result));
            file->second += static_cast<std::uint64_t>(result);
        } else if (call == "pread64" && result > 0) {
            const std::size_t comma = line.rfind(',', equals);
            const auto offset = std::strtoull(line.c_str() + comma + 1, nullptr, 10);
            ranges.emplace_back(offset, offset + static_cast<std::uint64_t>(result));
        }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : ranges)
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    return merged;
}

// Each process reads its own share of a regular system file, process 0
// no more than its own (the order's first block of 16 KB aside): the
// ranges of the file each process read, as strace shows them, cover the
// file together, and none reaches far past a P-th of it (the last share
// is the longest, 1.15 times the others, as the last process does not
// count its words).  A FIFO is read by process 0 alone.
TEST_F(Mpi, SharesReadByTheirOwnProcesses)
{
    if (processes < 2)
        GTEST_SKIP() << "needs two processes";
    if (!HSOLVE_MPIEXEC_OPEN_MPI || std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs Open MPI's rank in the environment and strace";
    temp_dir dir;
    const std::size_t order = 200;
    ASSERT_TRUE(systems::write_random_dominant(dir / "sys.txt", order, 52));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::uint64_t size = read_file(dir / "sys.txt").size();
    ASSERT_EQ(run_flat({"--digits=17", "sys.txt", "flat.txt"}, dir.path).status, 0);
    for (const bool fifo : {false, true}) {
        std::vector<std::string> words = launcher();
        words.insert(words.end(), {"sh", "-c",
                                   "exec strace -s 0 -e trace=openat,read,pread64,lseek,close -o "
                                   "trace.$OMPI_COMM_WORLD_RANK " HSOLVE_MPI_PATH " --digits=17 " +
                                       std::string(fifo ? "fifo" : "sys.txt") + " mpi.txt"});
        std::thread writer;
        if (fifo)
            writer = std::thread([&] {
                const int fd = open_when_read(dir / "fifo");
                if (fd >= 0 && fcntl(fd, F_SETFL, 0) == 0) {
                    write_all(fd, read_file(dir / "sys.txt"));
                }
                if (fd >= 0)
                    close(fd);
            });
        const run_result r = run(words.front(), {words.begin() + 1, words.end()}, "", dir.path, 300, 0,
                                 stderr_to::pipe);
        if (writer.joinable())
            writer.join();
        ASSERT_EQ(r.status, 0) << r.errors;
        EXPECT_EQ(read_file(dir / "mpi.txt"), read_file(dir / "flat.txt")) << (fifo ? "fifo" : "file");
        std::vector<std::pair<std::uint64_t, std::uint64_t>> all;
        for (unsigned p = 0; p < processes; ++p) {
            const auto ranges = bytes_read(read_file(dir / ("trace." + std::to_string(p))), fifo ? "fifo" : "sys.txt");
            std::uint64_t bytes = 0;
            for (const auto& range : ranges)
                bytes += range.second - range.first;
            if (fifo) {
                EXPECT_EQ(bytes, p == 0 ? size : 0) << "fifo: process " << p;
                continue;
            }
            const std::uint64_t most = static_cast<std::uint64_t>(1.3 * static_cast<double>(size) / processes);
            EXPECT_LE(bytes, p == 0 ? size / processes + 16384 : most) << "process " << p << " of " << size;
            EXPECT_GT(bytes, 0u) << "process " << p;
            all.insert(all.end(), ranges.begin(), ranges.end());
        }
        if (fifo)
            continue;
        std::sort(all.begin(), all.end());
        std::uint64_t covered = 0;
        for (const auto& range : all) {
            EXPECT_LE(range.first, covered) << "a gap before " << range.first;
            covered = std::max(covered, range.second);
        }
        EXPECT_EQ(covered, size);
    }
}

// While process 0 waits for its system file (a FIFO that gives nothing for
// a second, then the order and nothing for another second), the other
// processes wait without spinning: over those seconds each process of the
// run takes under a tenth of a processor, where one that polled would take
// its share of one (Open MPI's processes are told not to yield the
// processor as they poll).  The processes' own CPU time is read from /proc,
// so that the launcher's, and the start of a busy machine, do not count.
TEST_F(Mpi, WaitingProcessesSleep)
{
    if (processes < 2)
        GTEST_SKIP() << "needs two processes";
    struct no_yield {
        no_yield() { setenv("OMPI_MCA_mpi_yield_when_idle", "0", 1); }
        ~no_yield() { unsetenv("OMPI_MCA_mpi_yield_when_idle"); }
    } polling_shows;
    temp_dir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<run_process> before, after;
    double window = 0;
    std::thread writer([&] {
        const int fd = open_when_read(fifo);
        if (fd < 0)
            return;
        // The others are past their start once process 0 reads.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        before = processes_in(dir.path);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        bool written = write_all(fd, "2\n");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        after = processes_in(dir.path);
        window = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        written = written && write_all(fd, "1 1 3\n1 -1 1\n");
        close(fd);
    });
    const run_result waited = run_mpi({"fifo", "waited.txt"}, dir.path);
    writer.join();
    EXPECT_EQ(waited.console, "Program was finished successfully!\n") << waited.errors;
    EXPECT_EQ(read_file(dir / "waited.txt"), "2\n1\n");
    EXPECT_GE(waited.seconds, 2.0);
    ASSERT_EQ(before.size(), processes);
    ASSERT_EQ(after.size(), processes);
    for (const run_process& b : before)
        for (const run_process& a : after) {
            if (a.pid != b.pid)
                continue;
            EXPECT_LT(a.cpu_seconds - b.cpu_seconds, 0.1 * window)
                << "process " << a.pid << " took " << a.cpu_seconds - b.cpu_seconds << " CPU seconds of the "
                << window << " s spent waiting";
        }
}

// A signal that ends a run while process 0 reads the system file (a FIFO
// that has given the order and one row): sent to process 0 alone, the run
// ends with hsolve_flat's status for it (128 + the signal), as the
// launcher passes on the status of a process that a signal ended; sent to
// Open MPI's launcher, which ends every process with SIGTERM whatever the
// signal, the run ends with the launcher's own status, 1.  Either way no
// console line, an empty solution file, and no process left.
TEST_F(Mpi, SignalsEndTheRun)
{
    if (processes != 2)
        GTEST_SKIP() << "tried on two processes";
    if (!HSOLVE_MPIEXEC_OPEN_MPI)
        GTEST_SKIP() << "the launcher's status after a signal is Open MPI's";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        for (const bool to_launcher : {false, true}) {
            const std::string name =
                std::string(strsignal(signal)) + (to_launcher ? " to the launcher" : " to process 0");
            temp_dir dir;
            const std::string fifo = dir / "fifo";
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            write_file(dir / "sol.txt", "old\n");
            bool sent = false;
            std::atomic<bool> over = false;
            std::thread writer([&] {
                const int fd = open_when_read(fifo);
                if (fd < 0)
                    return;
                std::string first = "300\n";
                for (int j = 0; j <= 300; ++j)
                    first += "1 ";
                write_all(fd, first + "\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const std::vector<run_process> ps = processes_in(dir.path);
                if (const int reader = holding(ps, fifo)) {
                    int target = reader;
                    for (const run_process& p : ps)
                        if (p.pid == reader && to_launcher)
                            target = p.parent;
                    sent = kill(target, signal) == 0;
                }
                // Open until the run is over, so that the file does not end first.
                for (int i = 0; i < 6000 && !over; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                close(fd);
            });
            const run_result r = run_mpi({"fifo", "sol.txt"}, dir.path, {.signal_expected = true});
            over = true;
            writer.join();
            ASSERT_TRUE(sent) << name;
            EXPECT_EQ(r.status, to_launcher ? 1 : 128 + signal) << name << ": " << r.errors;
            EXPECT_EQ(r.console, "") << name;
            EXPECT_EQ(read_file(dir / "sol.txt"), "") << name;
            EXPECT_TRUE(processes_in(dir.path).empty()) << name;
        }
}

// A signal to process 0 the moment the first bytes of x reach the
// solution file: the file is whole or empty, never cut short.
TEST_F(Mpi, SignalWhileWritingLeavesNoPart)
{
    if (processes != 2)
        GTEST_SKIP() << "tried on two processes";
    temp_dir dir;
    const std::size_t n = 1500;
    ASSERT_TRUE(systems::write_random_dominant(dir / "sys.txt", n, 6));
    const std::string sol = dir / "sol.txt";
    for (const int signal : {SIGTERM, SIGINT}) {
        std::atomic<bool> over = false;
        bool sent = false;
        std::thread watcher([&] {
            for (int i = 0; i < 600000 && !over; ++i) {
                struct stat st;
                if (stat(sol.c_str(), &st) == 0 && st.st_size > 0) {
                    if (const int writer = holding(processes_in(dir.path), sol))
                        sent = kill(writer, signal) == 0;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        const run_result r =
            run_mpi({"--method=blocked", "--digits=17", "sys.txt", "sol.txt"}, dir.path, {.signal_expected = true});
        over = true;
        watcher.join();
        const std::string text = read_file(sol);
        std::size_t lines = 0;
        for (char c : text)
            lines += c == '\n';
        EXPECT_TRUE(text.empty() || (lines == n && text.back() == '\n'))
            << strsignal(signal) << (sent ? " sent" : " not sent") << ": " << text.size() << " bytes left";
        EXPECT_TRUE(processes_in(dir.path).empty());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A process that dies leaves its core file, kept with the run's output.
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = core.rlim_max;
        setrlimit(RLIMIT_CORE, &core);
    }
    if (argc > 1)
        processes = static_cast<unsigned>(std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
