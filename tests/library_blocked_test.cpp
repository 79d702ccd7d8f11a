// libhsolve with the blocked method: x has the bits that hsolve_flat
// --method=blocked writes with --digits=17, copying, in place and
// column-major, on one and two threads; each column of several right-hand
// sides has the bits of solving with it alone; and a factorisation kept
// gives every later column those bits too.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "hsolve.h"
#include "library_arrays.h"
#include "support.h"
#include "system_table.h"
#include "systems.h"

using namespace testing_support;
using namespace library_arrays;

namespace {

// Builds the blocked method's settings from HSOLVE_SETTINGS_INIT, so every field not set here
// keeps the library's default.
hsolve_settings blocked(unsigned threads, hsolve_layout layout = HSOLVE_ROW_MAJOR)
{
    hsolve_settings s = HSOLVE_SETTINGS_INIT;
    s.method = HSOLVE_METHOD_BLOCKED;
    s.threads = threads;
    s.layout = layout;
    return s;
}

// The table of the library's other tests, and systems that cross panels.
std::vector<systems::named_system> table()
{
    // The library's shared table plus two systems of order 300, dense and banded, large enough to
    // cross panels; the seed 41 keeps the banded one fixed from run to run.
    std::vector<systems::named_system> all = systems::table();
    systems::rng r(41);
    all.push_back({"dense_300", systems::random_dominant(300, 12)});
    all.push_back({"band_300", systems::structured(systems::structure::band, 300, systems::values::signed_zero, r)});
    return all;
}

// x as hsolve_flat --method=blocked writes it with 17 digits; empty when
// the system is degenerate.
std::vector<double> program_solution(const systems::matrix& ab)
{
    // Writes the system to a fresh temporary directory, runs the program there and reads its
    // solution file back; the console must show the program's success line even for a degenerate
    // system.
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(ab));
    const run_result r =
        run(HSOLVE_FLAT_PATH, {"--method=blocked", "--digits=17", "sys.txt", "sol.txt"}, "", dir.path, 60);
    EXPECT_EQ(r.console, "Program was finished successfully!\n");
    std::vector<double> x;
    const std::string text = read_file(dir / "sol.txt");
    // This exact text is the program's degenerate result, so the empty x it returns stands for
    // degenerate.
    if (text == "Sistema virojdena!!!\n")
        return x;
    // Each strtod reads one number and `end + 1` skips the single separator after it, so the loop
    // ends when the separator it skips is the file's last character.
    for (const char* p = text.c_str(); *p;) {
        char* end;
        x.push_back(std::strtod(p, &end));
        p = end + 1;
    }
    return x;
}

// Row-major rows x cols into column-major: entry (i, j) goes to i + j * rows, so with rows 2 and
// cols 3, entry (1, 2) lands at index 5.
std::vector<double> transposed(const std::vector<double>& m, std::size_t rows, std::size_t cols)
{
    std::vector<double> t(rows * cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            t[i + j * rows] = m[i * cols + j];
    return t;
}

TEST(LibraryBlocked, SameBitsAsTheProgram)
{
    // Every system is solved three ways on one and two threads: copying row-major, copying
    // column-major, and in place with padded rows.
    for (const systems::named_system& sys : table()) {
        const std::vector<double> want = program_solution(sys.ab);
        const std::size_t n = sys.ab.size();
        const std::vector<double> a = matrix_of(sys.ab, n), b = rhs_of(sys.ab);
        for (unsigned threads : {1u, 2u}) {
            const hsolve_settings rows = blocked(threads), columns = blocked(threads, HSOLVE_COLUMN_MAJOR);
            std::vector<double> x(n, untouched), xc(n, untouched);
            hsolve_summary summary = HSOLVE_SUMMARY_INIT;
            const hsolve_status copied = hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &rows, &summary);
            // For the column-major call A is given transposed, and b and x take leading dimension
            // n, because in that layout a leading dimension is a column's length.
            const std::vector<double> at = transposed(a, n, n);
            const hsolve_status by_columns =
                hsolve_solve_with(n, 1, at.data(), n, b.data(), n, xc.data(), n, &columns, nullptr);
            // Three padding entries per row, all `untouched`, show that solving in place writes
            // nothing past column n.
            const std::size_t lda = n + 3;
            std::vector<double> a_work = matrix_of(sys.ab, lda), b_work = b;
            const hsolve_status in_place =
                hsolve_solve_in_place_with(n, 1, a_work.data(), lda, b_work.data(), 1, &rows, nullptr);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t j = 0; j < lda; ++j) {
                    const double e = a_work[i * lda + j];
                    // Padding must keep its exact bits, and below the diagonal the in-place A must
                    // hold zeros where R has none; entries on and above the diagonal are not
                    // checked.
                    if (j >= n) {
                        ASSERT_TRUE(same_bits(untouched, e)) << sys.name << ": padding of row " << i;
                    } else if (j < i) {
                        ASSERT_EQ(e, 0.0) << sys.name << ": R(" << i << ", " << j << ")";
                    }
                }
            // A degenerate program result must be degenerate on all three calls, whatever the
            // thread count.
            if (want.empty()) {
                EXPECT_EQ(copied, HSOLVE_DEGENERATE) << sys.name;
                EXPECT_EQ(by_columns, HSOLVE_DEGENERATE) << sys.name;
                EXPECT_EQ(in_place, HSOLVE_DEGENERATE) << sys.name;
                continue;
            }
            ASSERT_EQ(copied, HSOLVE_SOLVED) << sys.name;
            ASSERT_EQ(by_columns, HSOLVE_SOLVED) << sys.name;
            ASSERT_EQ(in_place, HSOLVE_SOLVED) << sys.name;
            EXPECT_EQ(summary.method, HSOLVE_METHOD_BLOCKED);
            ASSERT_EQ(want.size(), n) << sys.name;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(same_bits(want[i], x[i])) << sys.name << ", x(" << i << ") = " << x[i];
                ASSERT_TRUE(same_bits(want[i], xc[i])) << sys.name << " column-major, x(" << i << ")";
                // Solving in place leaves x in b_work.
                ASSERT_TRUE(same_bits(want[i], b_work[i])) << sys.name << " in place, x(" << i << ")";
            }
        }
    }
}

// Right-hand sides down every path of the products: -0.0 with a
// subnormal, inf, NaN, entries near the top of the range (scaled), and
// plain ones.
std::vector<std::vector<double>> awkward_columns(const systems::matrix& ab)
{
    const std::size_t n = ab.size();
    // Six columns, each -0.0 wherever it is not set: the original b, a lone subnormal, inf, NaN,
    // large values of mixed sign, and random values in [-0.5, 0.5).
    std::vector<std::vector<double>> c(6, std::vector<double>(n, -0.0));
    c[0] = rhs_of(ab);
    c[1][n / 2] = 0x1p-1070;
    c[2] = rhs_of(ab);
    c[2][n - 1] = HUGE_VAL;
    c[3] = rhs_of(ab);
    c[3][n / 3] = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < n; ++i)
        c[4][i] = (i % 3 == 1 ? -1 : 1) * 0x1.fp1023 / static_cast<double>(1 + i % 4);
    systems::rng r(n);
    for (double& e : c[5])
        e = r.unit() - 0.5;
    return c;
}

// Several columns at once, and the factorisation kept: every column the
// bits of solving with it alone.
TEST(LibraryBlocked, EachColumnAsAlone)
{
    for (const systems::named_system& sys : table()) {
        const std::size_t n = sys.ab.size();
        const std::vector<double> a = matrix_of(sys.ab, n);
        const std::vector<std::vector<double>> columns = awkward_columns(sys.ab);
        // ldb = k + 1 leaves one `untouched` column in each row of B and X.
        const std::size_t k = columns.size(), ldb = k + 1;
        std::vector<double> b(n * ldb, untouched);
        for (std::size_t j = 0; j < k; ++j)
            put_column(b, ldb, j, columns[j]);
        const hsolve_settings one = blocked(1), two = blocked(2);

        std::vector<double> x(n * ldb, untouched);
        // The same k columns are solved together on two threads, factored on one thread, then
        // solved through the handle on two, so each result must be independent of thread count.
        const hsolve_status together = hsolve_solve_with(n, k, a.data(), n, b.data(), ldb, x.data(), ldb, &two, nullptr);
        hsolve_factorization* f = nullptr;
        const hsolve_status factored = hsolve_factor(n, a.data(), n, &one, &f, nullptr);
        // A handle comes back even for a degenerate system, and it still has to be freed.
        ASSERT_NE(f, nullptr) << sys.name;
        if (together == HSOLVE_DEGENERATE) {
            EXPECT_EQ(factored, HSOLVE_DEGENERATE) << sys.name;
            hsolve_factor_free(f);
            continue;
        }
        ASSERT_EQ(together, HSOLVE_SOLVED) << sys.name;
        ASSERT_EQ(factored, HSOLVE_SOLVED) << sys.name;
        std::vector<double> later(n * ldb, untouched);
        ASSERT_EQ(hsolve_factor_solve(f, k, b.data(), ldb, later.data(), ldb, &two), HSOLVE_SOLVED) << sys.name;
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<double> alone(n, untouched), one_later(n, untouched);
            ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, columns[j].data(), 1, alone.data(), 1, &one, nullptr),
                      HSOLVE_SOLVED);
            // With null settings the later solve runs on the handle's defaults, and it must still
            // give the same bits.
            ASSERT_EQ(hsolve_factor_solve(f, 1, columns[j].data(), 1, one_later.data(), 1, nullptr), HSOLVE_SOLVED);
            for (std::size_t i = 0; i < n; ++i) {
                // Each column solved alone on one thread is the reference for the column solved
                // together, solved later with the others, and solved later alone.
                ASSERT_TRUE(same_bits(alone[i], x[i * ldb + j])) << sys.name << ", column " << j << ", x(" << i << ")";
                ASSERT_TRUE(same_bits(alone[i], later[i * ldb + j])) << sys.name << " later, column " << j;
                ASSERT_TRUE(same_bits(alone[i], one_later[i])) << sys.name << " later alone, column " << j;
            }
        }
        hsolve_factor_free(f);
    }
}

}  // namespace
