// Every kernel path this CPU supports against the reference loops, bit for
// bit: a reflection applied in place with H generated from v and T packed
// from the block, against H formed as a matrix, T copied and the loops as
// the formula reads, on blocks of awkward sizes in both storages, whole or
// over index sets, with -0.0, subnormals, infinities and NaNs among the
// entries.  Also: nothing outside the block is written; and the whole
// sweep against the reference loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "householder/kernel/blocking.h"
#include "householder/kernel/packing.h"
#include "householder/product.h"
#include "householder/reflection.h"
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

// An entry of a reflection vector: mostly ordinary, now and then one whose
// products with the others are zero, subnormal, overflow, or inf or NaN.
double vector_entry(systems::rng& r)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double sign = r.chance(0.5) ? -1.0 : 1.0;
    switch (r.below(40)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return sign * 0x1p-1050 * (1 + r.unit());  // subnormal
    case 3: return sign * 0x1p-530 * (1 + r.unit());   // squares subnormal
    case 4: return sign * 0x1p511 * (1 + r.unit());    // squares near the overflow limit
    case 5: return sign * 0x1p600;                     // squares overflow
    case 6: return sign * inf;
    case 7: return nan;
    default: return sign * r.unit();
    }
}

// The vectors of every tile size and the blocks of the kernels: MR 4 and
// 8, NR 6, 8 and 24, vectors of 2, 4 and 8; primes; past a depth block of
// 256 and past the columns of one packed block.
std::vector<std::pair<std::size_t, std::size_t>> shapes()
{
    const std::size_t awkward[] = {1, 2, 3, 4, 5, 7, 8, 9, 11, 13, 16, 17, 23, 24, 25, 31, 47, 49, 53, 61, 70};
    std::vector<std::pair<std::size_t, std::size_t>> all;
    for (std::size_t s : awkward)
        all.push_back({s, s});
    systems::rng r(7);
    for (int i = 0; i < 60; ++i)
        all.push_back({awkward[r.below(std::size(awkward))], awkward[r.below(std::size(awkward))]});
    all.push_back({193, 9});
    all.push_back({9, 265});
    all.push_back({520, 280});
    all.push_back({513, 69});
    all.push_back({257, 790});
    all.push_back({300, 1601});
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

// A block C of `rows` x `cols` inside a larger matrix reflected in place
// by the path, with H generated from v and T packed from C, against H
// formed as a matrix, T copied, and the reference loops.
void expect_reflection_as_formed(kernel_path path, bool by_rows, bool lists, std::size_t rows,
                                 std::size_t cols, systems::rng& r)
{
    // With lists, the rows are an ascending subset of more, as the sweep
    // takes them over the non-zeros of a reflection vector.
    const std::size_t all_rows = lists ? rows + r.below(rows + 1) : rows;
    const std::vector<std::size_t> listed = subset(r, rows, all_rows);
    const index_set row_set = lists ? index_set(listed.data(), rows) : index_set(rows);
    std::vector<double> v(all_rows), vr(rows);
    for (double& x : v)
        x = vector_entry(r);
    for (std::size_t p = 0; p < rows; ++p)
        vr[p] = v[row_set[p]];

    // Offsets inside larger matrices, as the sweep uses them.
    const std::size_t off = 1 + r.below(3);
    test_matrix h(all_rows, all_rows, false);
    reflection_matrix(v.data(), row_set, h.at(0, 0));
    test_matrix want(all_rows + 2 * off, cols + 2 * off, by_rows);
    test_matrix got(all_rows + 2 * off, cols + 2 * off, by_rows);
    test_matrix t(all_rows, cols, false);
    for (std::size_t i = 0; i < want.rows; ++i)
        for (std::size_t j = 0; j < want.cols; ++j)
            got.row(i)[j] = want.row(i)[j] = entry(r);
    for (std::size_t i = 0; i < all_rows; ++i)
        std::copy_n(want.row(off + i) + off, cols, t.row(i));

    std::vector<double> pack(pack_doubles(path, std::max(all_rows, cols)));
    product_reference(row_set, cols, row_set, want.at(off, off), h.at(0, 0), t.at(0, 0));
    reflect_columns(path, row_set, cols, got.at(off, off), vr.data(),
                    std::numeric_limits<double>::infinity(), pack.data());

    for (std::size_t i = 0; i < want.rows; ++i)
        for (std::size_t j = 0; j < want.cols; ++j)
            ASSERT_TRUE(same_result(want.row(i)[j], got.row(i)[j]))
                << kernel_name(path) << (by_rows ? " rows" : " flat") << (lists ? ", lists" : "")
                << ": block " << rows << "x" << cols << ", at (" << i << ", " << j << "): want "
                << want.row(i)[j] << ", got " << got.row(i)[j];
}

TEST_P(Kernel, SameBitsAsFormed)
{
    const auto [path, by_rows] = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    systems::rng r(42);
    for (const auto& [rows, cols] : shapes())
        for (bool lists : {false, true})
            expect_reflection_as_formed(path, by_rows, lists, rows, cols, r);
}

// More rows than one panel of whole columns fits in the budget of a packed
// block: the blocks are one panel wide.
TEST(Kernel, ColumnsTallerThanTheBudget)
{
    systems::rng r(9);
    for (kernel_path path : all_kernel_paths)
        if (kernel_supported(path) && path != kernel_path::reference)
            expect_reflection_as_formed(path, false, false, 5600, 29, r);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Kernel,
    ::testing::Values(path_storage{kernel_path::portable, true}, path_storage{kernel_path::portable, false},
                      path_storage{kernel_path::avx2, true}, path_storage{kernel_path::avx2, false},
                      path_storage{kernel_path::avx512, true}, path_storage{kernel_path::avx512, false}),
    [](const auto& info) {
        return std::string(kernel_name(info.param.path)) + (info.param.rows ? "_rows" : "_flat");
    });

// The panels of H that each kernel generates from v, against H formed as a
// matrix and packed, entry by entry as bits, over vectors with zeros, -0.0,
// subnormals, entries whose squares overflow, inf and NaN; at every offset
// of rows and depth around the diagonal, and short panels.
template <class B>
void expect_panels_as_formed(const char* name)
{
    using V = typename B::vector;
    constexpr int MR = B::MR;
    systems::rng r(11);
    const std::size_t m = 45;
    for (int round = 0; round < 40; ++round) {
        std::vector<double> v(m);
        for (double& x : v)
            x = vector_entry(r);
        std::vector<double> formed(m * m);
        reflection_matrix(v.data(), m, view{{nullptr, formed.data()}, m, 0, 0});
        for (std::size_t i0 = 0; i0 < m; i0 += 1 + r.below(MR)) {
            const std::size_t height = std::min<std::size_t>(1 + r.below(MR), m - i0);
            const std::size_t l0 = r.below(m);
            const std::size_t kc = 1 + r.below(m - l0);
            std::vector<double> panel(kc * MR, 12345.0);
            kernel::generate_h<V, MR>(v.data(), i0, height, l0, kc, panel.data());
            for (std::size_t l = 0; l < kc; ++l)
                for (std::size_t q = 0; q < height; ++q) {
                    const double want = formed[(i0 + q) * m + l0 + l];
                    const double got = panel[l * MR + q];
                    ASSERT_TRUE(same_result(want, got))
                        << name << ": H(" << i0 + q << ", " << l0 + l << ") from v(" << v[i0 + q] << "), v("
                        << v[l0 + l] << "): want " << want << ", got " << got;
                }
        }
    }
}

TEST(Kernel, GeneratedPanelsAreTheFormedEntries)
{
    expect_panels_as_formed<kernel::blocking_portable>("portable");
    expect_panels_as_formed<kernel::blocking_avx2>("avx2");
    expect_panels_as_formed<kernel::blocking_avx512>("avx512");
}

// -0.0 products into a sum that starts from +0.0 give +0.0; a sum seeded
// with its first product would give -0.0.  With v = e1 and a block of
// +0.0, every first product is +0.0 * -1 or +0.0 * -0.0.
TEST(Kernel, NegativeZeroProductsSumToPositiveZero)
{
    for (kernel_path path : all_kernel_paths) {
        if (!kernel_supported(path) || path == kernel_path::reference)
            continue;
        for (std::size_t cols : {1, 2, 30}) {
            const std::size_t n = 30;
            std::vector<double> v(n, 0.0), cb(n * cols, 0.0);
            v[0] = 1.0;
            std::vector<double> pack(pack_doubles(path, n));
            reflect_columns(path, n, cols, view{{nullptr, cb.data()}, cols, 0, 0}, v.data(),
                            std::numeric_limits<double>::infinity(), pack.data());
            for (double x : cb)
                ASSERT_FALSE(std::signbit(x)) << kernel_name(path) << ", " << cols << " columns";
        }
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
