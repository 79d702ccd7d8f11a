// Every kernel path this CPU supports against the reference loops, bit for
// bit, on blocks of awkward sizes in both storages, whole or over index
// sets, with -0.0, infinities and NaNs among the entries.  Also: nothing outside the C block is written,
// and what C held before does not matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "householder/product.h"
#include "sweep_harness.h"
#include "systems.h"

using namespace householder;

namespace {

constexpr double guard = 12345.678;  // what lies around the C block

// A matrix in one of the two storages, with room around the block in use.
struct test_matrix {
    std::size_t rows, cols;
    bool row_storage;
    std::vector<double> block;
    std::vector<std::unique_ptr<double[]>> owned;
    std::vector<double*> table;

    test_matrix(std::size_t r, std::size_t c, bool by_rows)
        : rows(r), cols(c), row_storage(by_rows)
    {
        if (by_rows) {
            for (std::size_t i = 0; i < r; ++i) {
                owned.emplace_back(new double[c]);
                std::fill_n(owned.back().get(), c, guard);
                table.push_back(owned.back().get());
            }
        } else {
            block.assign(r * c, guard);
        }
    }
    double* row(std::size_t i) { return row_storage ? table[i] : block.data() + i * cols; }
    // The block starting at (r0, c0).
    view at(std::size_t r0, std::size_t c0)
    {
        return row_storage ? view{{table.data(), nullptr}, cols, r0, c0}
                           : view{{nullptr, block.data()}, cols, r0, c0};
    }
};

double entry(systems::rng& r)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    switch (r.below(50)) {
    case 0: return -0.0;
    case 1: return 0.0;
    case 2: return r.chance(0.5) ? inf : -inf;
    case 3: return r.chance(0.5) ? nan : -nan;
    default: return (2 * r.unit() - 1) * std::ldexp(1.0, static_cast<int>(r.below(20)) - 10);
    }
}

struct shape {
    std::size_t rows, cols, depth;
};

std::vector<shape> shapes()
{
    // Around the register tiles (MR 4 and 8, NR 6, 8 and 24), primes, and
    // past the packed blocks: depth 256, 96 rows, and the columns of one
    // block of T (about 510 at depth 256, 870 at depth 150).
    const std::size_t awkward[] = {1, 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 23, 24, 25, 31, 47, 49, 53, 61, 70};
    std::vector<shape> all;
    for (std::size_t s : awkward)
        all.push_back({s, s, s});
    systems::rng r(7);
    for (int i = 0; i < 60; ++i)
        all.push_back({awkward[r.below(std::size(awkward))], awkward[r.below(std::size(awkward))],
                       awkward[r.below(std::size(awkward))]});
    all.push_back({193, 9, 300});
    all.push_back({9, 265, 257});
    all.push_back({200, 280, 520});
    all.push_back({70, 69, 513});
    all.push_back({10, 790, 256});
    all.push_back({5, 1601, 300});
    return all;
}

// `count` of 0 .. all-1, ascending, drawn at random.
std::vector<std::size_t> subset(systems::rng& r, std::size_t count, std::size_t all)
{
    std::vector<std::size_t> order(all);
    for (std::size_t i = 0; i < all; ++i)
        order[i] = i;
    for (std::size_t i = all; i > 1; --i)
        std::swap(order[i - 1], order[r.below(i)]);
    order.resize(count);
    std::sort(order.begin(), order.end());
    return order;
}

struct path_storage {
    kernel_path path;
    bool rows;
};

class Kernel : public ::testing::TestWithParam<path_storage> {};

// A and b after the sweep of [A | b] by the reference loops, every term
// computed, and by the path as the programs run it.
std::pair<std::vector<double>, std::vector<double>> reference_and_path(const systems::matrix& ab,
                                                                       kernel_path path, bool by_rows)
{
    const std::size_t n = ab.size();
    sweep_system want(n, by_rows, kernel_path::reference, 0.0);
    sweep_system got(n, by_rows, path);
    want.load(ab);
    got.load(ab);
    want.sweep();
    got.sweep();
    return {want.result(), got.result()};
}

TEST_P(Kernel, SameBitsAsReference)
{
    const auto [path, by_rows] = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";

    systems::rng r(42);
    for (const shape& s : shapes())
        for (bool lists : {false, true}) {
            // With lists, the rows and the depth are ascending subsets of
            // larger ones, as the sweep takes them over the non-zeros of a
            // reflection vector.
            const std::size_t all_rows = lists ? s.rows + r.below(s.rows + 1) : s.rows;
            const std::size_t all_depth = lists ? s.depth + r.below(s.depth + 1) : s.depth;
            const std::vector<std::size_t> rows = subset(r, s.rows, all_rows);
            const std::vector<std::size_t> depth = subset(r, s.depth, all_depth);
            const index_set row_set = lists ? index_set(rows.data(), s.rows) : index_set(s.rows);
            const index_set depth_set = lists ? index_set(depth.data(), s.depth) : index_set(s.depth);

            // Offsets inside larger matrices, as the sweep uses them.
            const std::size_t off = 1 + r.below(3);
            test_matrix h(all_rows + off, all_depth + off, by_rows);
            test_matrix t(all_depth + off, s.cols + off, by_rows);
            for (std::size_t i = 0; i < h.rows; ++i)
                for (std::size_t j = 0; j < h.cols; ++j)
                    h.row(i)[j] = entry(r);
            for (std::size_t i = 0; i < t.rows; ++i)
                for (std::size_t j = 0; j < t.cols; ++j)
                    t.row(i)[j] = entry(r);

            test_matrix want(all_rows + 2 * off, s.cols + 2 * off, by_rows);
            test_matrix got(all_rows + 2 * off, s.cols + 2 * off, by_rows);
            // C starts out as garbage: the product must not read it.
            for (std::size_t p = 0; p < s.rows; ++p)
                for (std::size_t j = off; j < off + s.cols; ++j)
                    got.row(off + row_set[p])[j] = std::numeric_limits<double>::quiet_NaN();

            const std::size_t order = std::max({all_rows, s.cols, all_depth});
            std::vector<double> pack(pack_doubles(path, order));
            product_reference(row_set, s.cols, depth_set, want.at(off, off), h.at(off, off), t.at(off, off));
            product(path, row_set, s.cols, depth_set, got.at(off, off), h.at(off, off), t.at(off, off),
                    pack.data());

            for (std::size_t i = 0; i < want.rows; ++i)
                for (std::size_t j = 0; j < want.cols; ++j)
                    ASSERT_TRUE(same_result(want.row(i)[j], got.row(i)[j]))
                        << kernel_name(path) << (by_rows ? " rows" : " flat") << (lists ? ", lists" : "")
                        << ": block " << s.rows << "x" << s.cols << ", depth " << s.depth << ", at ("
                        << i << ", " << j << "): want " << want.row(i)[j] << ", got " << got.row(i)[j];
        }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Kernel,
    ::testing::Values(path_storage{kernel_path::portable, true}, path_storage{kernel_path::portable, false},
                      path_storage{kernel_path::avx2, true}, path_storage{kernel_path::avx2, false},
                      path_storage{kernel_path::avx512, true}, path_storage{kernel_path::avx512, false}),
    [](const auto& info) {
        return std::string(kernel_name(info.param.path)) + (info.param.rows ? "_rows" : "_flat");
    });

// -0.0 products into a sum that starts from +0.0 give +0.0; a sum seeded
// with its first product would give -0.0.
TEST(Kernel, NegativeZeroProductsSumToPositiveZero)
{
    for (kernel_path path : all_kernel_paths) {
        if (!kernel_supported(path))
            continue;
        const std::size_t n = 30;
        std::vector<double> hb(n * n, -0.0), tb(n * n, 1.0), cb(n * n, 7.0);
        std::vector<double> pack(pack_doubles(path, n));
        product(path, n, n, n, view{{nullptr, cb.data()}, n, 0, 0}, view{{nullptr, hb.data()}, n, 0, 0},
                view{{nullptr, tb.data()}, n, 0, 0}, pack.data());
        for (double x : cb)
            ASSERT_FALSE(std::signbit(x)) << kernel_name(path);
    }
}

// The whole sweep, A and b, with each path against the reference loops.
TEST_P(Kernel, SweepSameAsReference)
{
    const auto [path, by_rows] = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    for (std::size_t n : {1, 2, 5, 9, 24, 25, 70, 201, 300}) {
        systems::matrix ab = systems::random_dominant(n, n);
        const auto [w, g] = reference_and_path(ab, path, by_rows);
        for (std::size_t i = 0; i < w.size(); ++i)
            ASSERT_TRUE(same_result(w[i], g[i])) << "order " << n << ", entry " << i;
    }
}

// Structured systems: the sweep that leaves out the terms that are exact
// zeros against the reference loops, which compute every term, on A and b
// after the sweep.
TEST_P(Kernel, StructuredSweepSameAsReference)
{
    const auto [path, by_rows] = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    systems::rng r(2027);
    for (int c = 0; c < 240; ++c) {
        const systems::structure shape = systems::all_structures[c % std::size(systems::all_structures)];
        const auto kind = static_cast<systems::values>(c / 6 % 4);
        const std::size_t n = 1 + r.below(c % 24 == 0 ? 160 : 70);
        const systems::matrix ab = systems::structured(shape, n, kind, r);
        const auto [w, g] = reference_and_path(ab, path, by_rows);
        for (std::size_t i = 0; i < w.size(); ++i)
            ASSERT_TRUE(same_result(w[i], g[i]))
                << "case " << c << ": " << systems::structure_name(shape) << ", values "
                << static_cast<int>(kind) << ", order " << n << ", entry " << i << " (row "
                << i / n << "): want " << w[i] << ", got " << g[i];
    }
}

// A sweep that reports its progress cuts long products into parts of
// columns: the same bits, and shares that rise from 0 to 1.
TEST(Kernel, ProgressChangesNoBit)
{
    const std::size_t n = 600;
    const progress_run run = sweep_with_progress(systems::random_dominant(n, 3), 1);
    ASSERT_TRUE(run.same_bits);
    ASSERT_GT(run.shares.size(), n + 100) << "long columns are reported in parts";
    EXPECT_EQ(run.shares.front(), 0.0);
    EXPECT_EQ(run.shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(run.shares.begin(), run.shares.end()));
}

// A band of order 4000 costs a few million multiply-adds when the zeros
// are left out, and some 6e13 when they are not: it ends in well under
// the time limit only if the zeros are left out.
TEST(Kernel, WideBandIsFast)
{
    const std::size_t n = 4000;
    systems::rng r(5);
    const systems::matrix ab = systems::structured(systems::structure::band, n, systems::values::plain, r, 3);
    sweep_system sys(n, false, best_kernel_path());
    sys.load(ab);
    const auto start = std::chrono::steady_clock::now();
    sys.sweep();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
}

}  // namespace
