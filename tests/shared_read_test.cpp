// The equations read in shares by 1 to 4 threads against the one-thread
// reader (read_equation row by row) on the same file: on success the bits
// of A and b; on failure the reason, with its row, item, line, column and
// text.  The shares are cut as small as a byte, so that every word of the
// tables lies at a share's edge in some run.  Then the words and lines of
// a range, and which streams are read on one thread.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "read_failure_table.h"
#include "reader_streams.h"
#include "sysfile/read_reason.h"
#include "sysfile/shared_read.h"
#include "sysfile/shares.h"
#include "sysfile/sysfile.h"
#include "sysfile/word_count.h"

namespace {

using reader_streams::file_holding;

// A runner of plain threads: member 0 is the caller.
void run_threads(void*, void (*job)(void*, unsigned, unsigned), void* context, unsigned size)
{
    std::vector<std::thread> others;
    for (unsigned p = 1; p < size; ++p)
        others.emplace_back(job, context, p, size);
    job(context, 0, size);
    for (std::thread& t : others)
        t.join();
}

template <unsigned size>
void run_on(void* team, void (*job)(void*, unsigned, unsigned), void* context)
{
    run_threads(team, job, context, size);
}

sysfile::runner threads(unsigned size)
{
    static constexpr void (*runs[])(void*, void (*)(void*, unsigned, unsigned), void*) = {
        run_on<1>, run_on<1>, run_on<2>, run_on<3>, run_on<4>};
    return {runs[size], nullptr, size};
}

// What a read gave: whether it succeeded, the bits of A and b, and the
// reason with the failure's place and text.
struct outcome {
    bool read = false;
    long order = 0;
    std::vector<std::uint64_t> bits;
    std::string reason;
    std::uint64_t line = 0, column = 0, offset = 0;
    std::string text;
    bool operator==(const outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const outcome& o)
{
    return os << (o.read ? "read" : "failed") << " order " << o.order << ", " << o.bits.size()
              << " values, [" << o.reason << "] at " << o.line << ":" << o.column << " (" << o.offset
              << ") text [" << o.text << "]";
}

void note_failure(outcome& o, const sysfile::read_failure& f, std::size_t n, long refused)
{
    o.reason = sysfile::read_reason(f, n, refused);
    o.line = f.where.line;
    o.column = f.where.column;
    o.offset = f.where.offset;
    o.text.assign(f.text, f.text_length);
}

// The order, then the equations row by row with read_equation.
outcome one_thread(const std::string& system)
{
    outcome o;
    std::FILE* f = file_holding(system);
    sysfile::scanner in(f);
    sysfile::read_failure failure;
    long n = 0;
    if (!sysfile::read_order(in, n, &failure)) {
        note_failure(o, failure, 0, n);
    } else {
        o.order = n;
        const auto order = static_cast<std::size_t>(n);
        std::vector<double> row(order + 1);
        o.read = true;
        for (std::size_t i = 0; i < order && o.read; ++i) {
            o.read = sysfile::read_equation(in, row.data(), order, row[order], &failure);
            if (!o.read) {
                failure.row = i;
                note_failure(o, failure, order, 0);
            }
            for (double v : row)
                o.bits.push_back(std::bit_cast<std::uint64_t>(v));
        }
        if (!o.read)
            o.bits.clear();
    }
    std::fclose(f);
    return o;
}

// A's rows in one block, and each row's bits as row_read was told of it.
struct held_rows {
    std::size_t n;
    std::vector<double> a, b;
    std::vector<std::atomic<int>> told;
    std::vector<std::uint64_t> told_sum;
    explicit held_rows(std::size_t order)
        : n(order), a(order * order, -7.0), b(order, -7.0), told(order), told_sum(order) {}
    std::uint64_t sum(std::size_t i) const
    {
        std::uint64_t s = std::bit_cast<std::uint64_t>(b[i]);
        for (std::size_t c = 0; c < n; ++c)
            s = s * 31 + std::bit_cast<std::uint64_t>(a[i * n + c]);
        return s;
    }
};

double* row_of(void* context, std::size_t i)
{
    auto& h = *static_cast<held_rows*>(context);
    return h.a.data() + i * h.n;
}

void row_told(void* context, std::size_t i, unsigned)
{
    auto& h = *static_cast<held_rows*>(context);
    h.told[i].fetch_add(1);
    h.told_sum[i] = h.sum(i);
}

// The order, then read_equations on `size` threads, in shares of at least
// `least` bytes.
outcome shared(const std::string& system, unsigned size, std::uint64_t least, unsigned* shares = nullptr)
{
    outcome o;
    std::FILE* f = file_holding(system);
    sysfile::scanner in(f);
    sysfile::read_failure failure;
    long n = 0;
    if (!sysfile::read_order(in, n, &failure)) {
        note_failure(o, failure, 0, n);
    } else {
        o.order = n;
        const auto order = static_cast<std::size_t>(n);
        held_rows h(order);
        const sysfile::equation_rows rows{order, row_of, h.b.data(), row_told, &h};
        const sysfile::equations_read r = sysfile::read_equations(in, rows, threads(size), least);
        if (shares)
            *shares = r.shares;
        EXPECT_NE(r.end, sysfile::equations_end::no_storage);
        o.read = r.end == sysfile::equations_end::read;
        if (!o.read) {
            note_failure(o, r.failure, order, 0);
        } else {
            for (std::size_t i = 0; i < order; ++i) {
                for (std::size_t c = 0; c < order; ++c)
                    o.bits.push_back(std::bit_cast<std::uint64_t>(h.a[i * order + c]));
                o.bits.push_back(std::bit_cast<std::uint64_t>(h.b[i]));
                if (r.rows_told) {
                    EXPECT_EQ(h.told[i].load(), 1) << "row " << i << " told of";
                    EXPECT_EQ(h.told_sum[i], h.sum(i)) << "row " << i << " told of before it was final";
                }
            }
        }
    }
    std::fclose(f);
    return o;
}

// The system read on 1 to 4 threads in shares of 1, 2, 7 and 64 bytes,
// each as one thread reads it.
void expect_same(const std::string& system)
{
    const outcome expected = one_thread(system);
    unsigned most = 0;
    for (unsigned size = 1; size <= 4; ++size)
        for (std::uint64_t least : {1, 2, 7, 64}) {
            unsigned shares = 0;
            EXPECT_EQ(shared(system, size, least, &shares), expected)
                << size << " threads, shares of " << least << " bytes: [" << system.substr(0, 300) << "]";
            most = std::max(most, shares);
        }
    if (expected.order > 0 && system.size() > 12) {
        EXPECT_EQ(most, 4u) << "never read in four shares: [" << system.substr(0, 300) << "]";
    }
}

TEST(SharedRead, FailureTable)
{
    for (const read_failure_table::failure_case& c : read_failure_table::failure_cases)
        expect_same(c.system);
}

// The order's own ways (a point or a sign after its digits begins the
// first coefficient), words of several numbers, numbers that end inside a
// word, text after the last number, a file without its last line's end,
// and failures in each place of the last row.
const std::string quirk_systems[] = {
    "2.5 1 2\n3 4 5 6\n",
    "2-1 2 3\n4 5 6\n",
    "2\n1-2 3\n4 5 6\n",
    "2\n1 2 3\n4 5-6\n",
    "2\n1+2-3 4 5 6\n",
    "2\n1 2 3 4 5 6 and more",
    "2\n1 2 3 4 5 6 7x",
    "2\n1 2 3 4 5 6",
    "2\n1 2 3 4 5 6x",
    "2\n1 2 3 4 5x 6",
    "2\n1 2 3 4 5",
    "2\n1 2 3 4 5\n\n\n  ",
    "2\n1 2 3\n4 5\n",
    "3\n1 2 3 4\n5 6 7 8\n9 10 11",
    "2\n1 2 3\n4 5 x",
    "2\n0x1p3 inf -nan 1e400 -1e-400 .5\n",
    "2\n1e5e5 2 3 4 5 6\n",
    "2\ninfinity1 nan(12)2 3 4 5 6\n",
    "2\n1.5.5 2 3 4 5\n",
    "2\n1\n2\n3\n4\n5\n6\n",
    "2\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6?\r\n",
    "1\n\n\n\n2",
    "1\n\n\n\n",
    "1 2 ",
    "3",
    "1\n" + std::string(20000, '1') + " 2\n",
    "2\n1 " + std::string(30000, '0') + "1 2 3 4 5 6\n",
    "2\n1 2 3 4 5 " + std::string(400000, '7') + "\n",
    "2\n1 2 3 " + std::string(300000, '0') + "1e-300000 5 6\n",
    "2\n1 2 " + std::string(17000, ' ') + "3 4 x 6\n",
    "2\n1 2 3 " + std::string(100, 'z') + " 5 6\n",
    std::string("2\n1 2\0 3 4 5 6\n", 16),
};

TEST(SharedRead, Quirks)
{
    for (const std::string& system : quirk_systems)
        expect_same(system);
}

// Lines and columns far into a file of many lines, each failure placed in
// turn on lines that shares begin and end on.
TEST(SharedRead, PlaceFarIntoTheFile)
{
    const std::size_t n = 30;
    std::mt19937 rng(5);
    std::string rows;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c <= n; ++c)
            rows += std::to_string(static_cast<int>(rng() % 2001) - 1000) + "." +
                    std::to_string(rng() % 1000) + (rng() % 7 == 0 ? "\n" : " ");
        rows += "\n";
    }
    const std::string system = std::to_string(n) + "\n" + rows;
    expect_same(system);
    for (std::size_t at : {std::size_t{4}, system.size() / 3, system.size() / 2, system.size() * 9 / 10}) {
        const std::size_t word = system.find_first_not_of(" \n", system.find_first_of(" \n", at));
        std::string bad = system;
        bad.replace(word, 1, "?");
        expect_same(bad);
        expect_same(system.substr(0, word));
        std::string joined = system;
        joined[word - 1] = '-';  // two numbers in one word
        expect_same(joined);
    }
}

// Random systems: numbers of every shape, some glued, some words no
// number, some files cut short or longer than the system.
TEST(SharedRead, RandomSystems)
{
    std::mt19937 rng(20240901);
    const char* const odd[] = {"x", "1-2", "inf", "nan", "0x1p-3", "1e", ".", "-", "1e999", "7,5", "+-1", "4.5e-3x"};
    const char* const blanks[] = {" ", "\n", "\t", "  \r\n", "\v", "\f"};
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 1 + rng() % 9;
        std::string system = std::to_string(n) + blanks[rng() % 6];
        const std::size_t values = n * (n + 1) + rng() % 3 - 1;
        for (std::size_t k = 0; k < values; ++k) {
            if (rng() % 40 == 0)
                system += odd[rng() % (sizeof odd / sizeof *odd)];
            else if (rng() % 2)
                system += std::to_string(static_cast<int>(rng() % 100) - 50);
            else {
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", std::ldexp(static_cast<double>(rng()), -static_cast<int>(rng() % 60)));
                system += text;
            }
            system += blanks[rng() % 6];
        }
        expect_same(system);
    }
}

// The pieces hsolve_mpi's processes would read a shared file with, run
// here as 1 to 4 processes one after another: each cuts the same shares,
// counts its own, takes the sums of the counts before it (as an exclusive
// scan over the processes would give), reads its share, and hands each
// value to the process that holds its column (tiles of 8 columns dealt
// round the processes, b with column n); the shares' outcomes side by side
// settle the read, and one process reads the rest again where they say
// so.  Every process must end with its own columns, as the one-thread
// reader read them, or every process with the same failure.
struct dealt {
    std::size_t n;
    unsigned parts;
    std::vector<double> row;  // the room a run is read into
    std::vector<std::vector<std::uint64_t>> held;  // each process's values, by row and column
    bool misdealt = false;
};

unsigned holder(std::size_t column, unsigned parts)
{
    return static_cast<unsigned>(column / 8 % parts);
}

double* dealt_room(void* context, std::size_t, std::size_t, std::size_t&)
{
    return static_cast<dealt*>(context)->row.data();
}

void deal(void* context, std::size_t row, std::size_t column, std::size_t count)
{
    auto& d = *static_cast<dealt*>(context);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = column + i;
        std::uint64_t& slot = d.held[holder(c, d.parts)][row * (d.n + 1) + c];
        d.misdealt |= slot != 0;  // a place filled twice
        slot = std::bit_cast<std::uint64_t>(d.row[i]);
    }
}

outcome as_processes(const std::string& system, unsigned parts)
{
    outcome o;
    std::FILE* f = file_holding(system);
    const int fd = fileno(f);
    sysfile::scanner order(f);
    sysfile::read_failure failure;
    long n = 0;
    if (!sysfile::read_order(order, n, &failure)) {
        note_failure(o, failure, 0, n);
        std::fclose(f);
        return o;
    }
    o.order = n;
    const auto size = static_cast<std::size_t>(n);
    const sysfile::place start = sysfile::current_place(order);
    const std::uint64_t begin = static_cast<std::uint64_t>(order.origin) + start.offset;
    const std::uint64_t end = static_cast<std::uint64_t>(system.size());
    std::vector<double> weights(parts, 1.0);
    std::vector<std::uint64_t> starts(parts);
    char buffer[16];
    sysfile::cut_shares(fd, begin, end, parts, weights.data(), starts.data(), buffer, sizeof buffer);
    std::vector<sysfile::share> shares(parts);
    for (unsigned p = 0; p < parts; ++p) {
        shares[p].begin = starts[p];
        shares[p].end = p + 1 < parts ? starts[p + 1] : sysfile::file_end;
        if (p + 1 < parts) {
            shares[p].count = sysfile::count_text(fd, shares[p].begin, shares[p].end, buffer, sizeof buffer);
            shares[p].counted = true;
        }
    }
    dealt d{size, parts, std::vector<double>(size + 1),
            std::vector<std::vector<std::uint64_t>>(parts, std::vector<std::uint64_t>(size * (size + 1))), false};
    const sysfile::value_sink sink{dealt_room, deal, &d};
    sysfile::text_count before;
    for (unsigned p = 0; p < parts; ++p) {
        sysfile::place_share(shares[p], before, begin, start, static_cast<std::uint64_t>(order.origin));
        sysfile::read_share(fd, shares[p], p + 1 == parts, size, sink);
        before = sysfile::followed_by(before, shares[p].count);
    }
    sysfile::shares_outcome settled = sysfile::settle_shares(shares.data(), parts, size, start);
    // Values read where the shares were misplaced are read again, and
    // dealt again, over them.
    const bool again = settled.end == sysfile::values_end::joined;
    if (again) {
        sysfile::scanner rest(fd, static_cast<std::uint64_t>(order.origin) + settled.again.offset, sysfile::file_end,
                              settled.again);
        const sysfile::values_read r =
            sysfile::read_values(rest, size, settled.again_first, size * (size + 1) - settled.again_first, sink);
        settled.end = r.end;
        if (r.end == sysfile::values_end::failed) {
            settled.failure = rest.failure;
            sysfile::name_value(settled.failure, size, settled.again_first + r.count);
        }
    }
    EXPECT_NE(settled.end, sysfile::values_end::no_room);
    o.read = settled.end == sysfile::values_end::all;
    if (!o.read) {
        note_failure(o, settled.failure, size, 0);
    } else {
        EXPECT_TRUE(again || !d.misdealt) << "a value dealt twice";
        for (std::size_t k = 0; k < size * (size + 1); ++k)
            o.bits.push_back(d.held[holder(k % (size + 1), parts)][k]);
    }
    std::fclose(f);
    return o;
}

TEST(SharedRead, AsProcesses)
{
    std::vector<std::string> systems(std::begin(quirk_systems), std::end(quirk_systems));
    for (const read_failure_table::failure_case& c : read_failure_table::failure_cases)
        systems.push_back(c.system);
    std::string large = "40\n";
    std::mt19937 rng(9);
    for (int k = 0; k < 40 * 41; ++k)
        large += std::to_string(static_cast<int>(rng() % 1000) - 500) + (k % 41 == 40 ? "\n" : " ");
    systems.push_back(large);
    systems.push_back(large.substr(0, large.size() / 2));
    std::string joined = large;
    joined[joined.find(' ', large.size() / 3)] = '+';
    systems.push_back(joined);
    for (const std::string& system : systems) {
        const outcome expected = one_thread(system);
        for (unsigned parts = 1; parts <= 4; ++parts)
            EXPECT_EQ(as_processes(system, parts), expected) << parts << " processes: [" << system.substr(0, 200) << "]";
    }
}

// A row whose storage cannot be had ends the read as no_storage, as it
// does on one thread, unless a failed conversion comes before it in the
// file; and no thread waits for one that stopped.
struct failing_rows {
    held_rows* held;
    std::size_t fails;
};

double* failing_row(void* context, std::size_t i)
{
    const auto& f = *static_cast<failing_rows*>(context);
    return i == f.fails ? nullptr : row_of(f.held, i);
}

TEST(SharedRead, RowStorageRefused)
{
    std::string system = "12\n";
    for (int k = 0; k < 12 * 13; ++k)
        system += std::to_string(k % 7 - 3) + (k % 13 == 12 ? "\n" : " ");
    std::string bad = system;
    bad[bad.find(" 1 ", system.size() / 2) + 1] = 'x';
    for (const std::string& text : {system, bad})
        for (std::size_t fails = 0; fails < 12; ++fails) {
            sysfile::equations_end expected{};
            for (unsigned size = 1; size <= 4; ++size) {
                std::FILE* f = file_holding(text);
                sysfile::scanner in(f);
                long n = 0;
                ASSERT_TRUE(sysfile::read_order(in, n));
                held_rows h(12);
                failing_rows rows_context{&h, fails};
                const sysfile::equation_rows rows{12, failing_row, h.b.data(), nullptr, &rows_context};
                const sysfile::equations_read r = sysfile::read_equations(in, rows, threads(size), 1);
                if (size == 1)
                    expected = r.end;
                EXPECT_NE(r.end, sysfile::equations_end::read);
                EXPECT_EQ(r.end, expected) << size << " threads, row " << fails << " refused";
                std::fclose(f);
            }
        }
}

// What is counted: words that begin in the range (its first byte always
// begins one), and the '\n' bytes with the offset after the last, across
// the 64-byte blocks of each vector loop and the plain one.
TEST(WordCount, WordsAndLines)
{
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const std::size_t length = rng() % 400;
        for (std::size_t i = 0; i < length; ++i)
            bytes += "ab \n\t\r\v\f1x\0\x85"[rng() % 12];
        std::FILE* f = file_holding(bytes);
        const int fd = fileno(f);
        char buffer[100];
        for (int cut = 0; cut < 5; ++cut) {
            const std::size_t begin = length ? rng() % (length + 1) : 0;
            const std::size_t end = begin + rng() % (length - begin + 1);
            sysfile::text_count expected;
            bool space = true;
            for (std::size_t i = begin; i < end; ++i) {
                const auto c = static_cast<unsigned char>(bytes[i]);
                const bool s = c == ' ' || (c >= '\t' && c <= '\r');
                expected.words += !s && space;
                space = s;
                if (c == '\n') {
                    ++expected.lines;
                    expected.line_start = i + 1;
                }
            }
            for (const auto loop : {sysfile::count_loop::widest, sysfile::count_loop::sse2, sysfile::count_loop::plain}) {
                const sysfile::text_count got = sysfile::count_text(fd, begin, end, buffer, sizeof buffer, loop);
                EXPECT_EQ(got.words, expected.words) << begin << ".." << end;
                EXPECT_EQ(got.lines, expected.lines) << begin << ".." << end;
                if (expected.lines) {
                    EXPECT_EQ(got.line_start, expected.line_start) << begin << ".." << end;
                }
                EXPECT_EQ(got.error, 0);
                EXPECT_FALSE(got.short_read);
                EXPECT_EQ(sysfile::count_words(fd, begin, end, buffer, sizeof buffer, loop).words, expected.words);
            }
        }
        std::fclose(f);
    }
}

// Which streams are read in shares: a regular file from where its stream
// stands, wherever that is; not a stream whose bytes are not the file's
// (a byte pushed back that the file does not hold), nor a pipe.  Each is
// read as one thread reads it.
TEST(SharedRead, WhichStreamsShare)
{
    const std::string system = "2\n1 2 3\n4 5 6\n";
    unsigned shares = 0;
    EXPECT_EQ(shared(system, 3, 1, &shares), one_thread(system));
    EXPECT_GT(shares, 1u);
    EXPECT_EQ(shared(system, 3, 1 << 20, &shares), one_thread(system));
    EXPECT_EQ(shares, 1u) << "a file of a few bytes, in shares of a megabyte";

    for (const bool pushed_back : {false, true}) {
        std::FILE* f = file_holding("junk " + system);
        char skipped[6] = {};
        ASSERT_EQ(std::fread(skipped, 1, 5, f), 5u);
        if (pushed_back)
            std::ungetc('3', f);  // "32\n1 2 3 ...": the file holds ' ' there
        sysfile::scanner in(f);
        long n = 0;
        ASSERT_TRUE(sysfile::read_order(in, n));
        EXPECT_EQ(n, pushed_back ? 32 : 2);
        const auto order = static_cast<std::size_t>(n);
        held_rows h(order);
        const sysfile::equation_rows rows{order, row_of, h.b.data(), nullptr, &h};
        const sysfile::equations_read r = sysfile::read_equations(in, rows, threads(3), 1);
        EXPECT_EQ(r.shares, pushed_back ? 1u : 3u);
        if (pushed_back) {
            EXPECT_EQ(r.end, sysfile::equations_end::failed);
            EXPECT_EQ(sysfile::read_reason(r.failure, order, 0), "row 1, coefficient 7 at line 4, column 1: end of file");
        } else {
            EXPECT_EQ(r.end, sysfile::equations_end::read);
            EXPECT_EQ(h.a, (std::vector<double>{1, 2, 4, 5}));
            EXPECT_EQ(h.b, (std::vector<double>{3, 6}));
        }
        std::fclose(f);
    }

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], system.data(), system.size()), static_cast<ssize_t>(system.size()));
    close(fds[1]);
    std::FILE* f = fdopen(fds[0], "r");
    sysfile::scanner in(f);
    long n = 0;
    ASSERT_TRUE(sysfile::read_order(in, n));
    held_rows h(2);
    const sysfile::equation_rows rows{2, row_of, h.b.data(), nullptr, &h};
    const sysfile::equations_read r = sysfile::read_equations(in, rows, threads(3), 1);
    EXPECT_EQ(r.shares, 1u);
    EXPECT_EQ(r.end, sysfile::equations_end::read);
    EXPECT_EQ(h.b, (std::vector<double>{3, 6}));
    std::fclose(f);
}

}  // namespace
