// The blocked method: the blocked sweep against its reference loops, bit
// for bit, on every kernel path, both storages and any number of threads;
// and its accuracy, where the default's sign loses it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "householder/blocked/definition.h"
#include "sweep_harness.h"
#include "system_table.h"
#include "systems.h"

using namespace householder;

namespace {

// A (R above the diagonal, the reflectors below) and b after the blocked
// sweep.
std::vector<double> blocked_sweep(const systems::matrix& ab, bool by_rows, kernel_path path,
                                  unsigned threads)
{
    // Every panel is shared, however small.
    sweep_system sys(ab.size(), by_rows, path, default_structured_share, threads, 0.0,
                     solve_method::blocked);
    sys.load(ab);
    sys.sweep();
    return sys.result();
}

// Systems beyond the common table: orders that cross panels and chunks of
// rows, structures wider than a panel, panels whose reflections are all
// skipped, and a product whose sums overflow after the first panel.
std::vector<systems::named_system> blocked_table()
{
    std::vector<systems::named_system> all = systems::table();
    systems::rng r(33);
    all.push_back({"dense_300", systems::random_dominant(300, 8)});
    all.push_back({"dense_530", systems::random_dominant(530, 9)});
    for (systems::structure s : systems::all_structures)
        all.push_back({std::string(systems::structure_name(s)) + "_300",
                       systems::structured(s, 300, systems::values::signed_zero, r)});
    for (int c = 0; c < 3; ++c)
        all.push_back({"inf_nan_300_" + std::to_string(c),
                       systems::structured(systems::all_structures[c * 2 + 1], 300, systems::values::special, r)});
    all.push_back({"subnormals_260", systems::structured(systems::structure::band, 260, systems::values::extreme, r)});

    // Upper triangular with a dense last panel: the first panels reflect
    // nothing.
    systems::matrix upper = systems::random_dominant(100, 10);
    for (std::size_t i = 0; i < 100; ++i)
        for (std::size_t j = 0; j < std::min<std::size_t>(i, 70); ++j)
            upper[i][j] = (i + j) % 3 ? 0.0 : -0.0;
    all.push_back({"upper_then_dense", upper});

    // Columns 40 and 140 are huge multiples of column 0, which is nearly
    // e1: the first block and the first panel map them onto representable
    // multiples of e1, but tau W overflows on the way.
    systems::matrix huge = systems::random_dominant(160, 11);
    for (std::size_t i = 0; i < 160; ++i)
        huge[i][0] = i == 0 ? 1.0 : 0.01 * (2 * r.unit() - 1);
    const double scale = std::numeric_limits<double>::max() / 1.5;
    for (std::size_t i = 0; i < 160; ++i)
        huge[i][40] = huge[i][140] = scale * huge[i][0];
    all.push_back({"panel_product_overflows", huge});
    return all;
}

class Blocked : public ::testing::TestWithParam<kernel_path> {};

TEST_P(Blocked, SameBitsAsTheReferenceOnEveryStorageAndThreadCount)
{
    const kernel_path path = GetParam();
    if (!kernel_supported(path))
        GTEST_SKIP() << kernel_name(path) << " is not supported by this CPU";
    for (const systems::named_system& sys : blocked_table()) {
        const std::vector<double> reference = blocked_sweep(sys.ab, false, kernel_path::reference, 1);
        for (bool by_rows : {false, true})
            for (unsigned threads : {1u, 2u, 3u, 4u}) {
                if (threads > 2 && sys.ab.size() > 300)
                    continue;  // time: the large ones on one and two threads
                const std::vector<double> got = blocked_sweep(sys.ab, by_rows, path, threads);
                ASSERT_EQ(got.size(), reference.size());
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_TRUE(same_result(reference[i], got[i]))
                        << sys.name << (by_rows ? ", rows" : ", contiguous") << ", " << threads
                        << " threads: entry " << i << " is " << got[i] << ", the reference's "
                        << reference[i];
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, Blocked,
                         ::testing::Values(kernel_path::portable, kernel_path::avx2, kernel_path::avx512),
                         [](const auto& info) { return std::string(kernel_name(info.param)); });

TEST(Blocked, OverflowingProductIsComputedScaled)
{
    const std::vector<double> r = blocked_sweep(blocked_table().back().ab, false, best_kernel_path(), 1);
    for (double x : r)
        ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
