// What a dense solve holds in memory: A and little besides.  Each column's
// reflection is applied with H generated from v and the columns packed a
// block at a time, so the programs never bring in the pages of the H and T
// they still obtain, and the peak resident size of a run stays near the
// 8 N^2 bytes of A.
//
// The peak is the largest resident size the run reached (its rusage), less
// that of a run on a system of order 2, which holds the program and its
// libraries; the test's own process stays small, since a process's peak
// counts the one it was started from.  Besides half of A again as margin,
// a run may hold 8 MB more: the packing buffers of its threads (1 MB
// each) and, with row storage, the page that the allocator writes its
// bookkeeping into for each of the rows of H and T it obtains (a third to
// a half of them at this order).

#include <gtest/gtest.h>

#include "programs.h"
#include "support.h"
#include "systems.h"

using namespace testing_support;

namespace {

constexpr std::size_t order = 1200;

TEST(Memory, DenseRunHoldsOneMatrix)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory is not the program's";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper's memory is not the program's";
    temp_dir dir;
    ASSERT_TRUE(systems::write_random_dominant(dir / "dense.txt", order, 1));
    write_file(dir / "small.txt", "2\n1 1 3\n1 -1 1\n");
    const double matrix_mb = 8.0 * order * order / (1024 * 1024);
    // The blocked method's buffers: the panel's copy, U packed twice and
    // each thread's block of columns, a few megabytes at this order.
    for (const char* method : {"--method=explicit", "--method=blocked"})
        for (const program& p : programs) {
            const run_result small = run(p.path, {method, "small.txt", "small_out.txt"}, "", dir.path);
            const run_result dense =
                run(p.path, {method, "--threads=2", "dense.txt", "dense_out.txt"}, "", dir.path, 600);
            ASSERT_EQ(dense.console, "Program was finished successfully!\n") << p.name;
            const double grown_mb = static_cast<double>(dense.peak_kb - small.peak_kb) / 1024;
            EXPECT_LT(grown_mb, 1.5 * matrix_mb + 8)
                << p.name << " " << method << ": the dense run of order " << order << " grew by " << grown_mb
                << " MB; A is " << matrix_mb << " MB";
            EXPECT_GT(grown_mb, 0.9 * matrix_mb) << p.name << " " << method << ": A was not all counted";
        }
}

}  // namespace
