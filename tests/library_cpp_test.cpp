// hsolve.hpp: the bits of the C calls through views of either layout, the
// warning in the library's words, the statuses as hsolve::error, the progress function that stops a call or
// throws, and the factorisation as an owning, movable object.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "hsolve.hpp"
#include "library_arrays.h"
#include "systems.h"

using namespace library_arrays;

namespace {

TEST(CppHeader, BitsOfTheCCallsInEitherLayout)
{
    const systems::matrix ab = systems::random_dominant(90, 40);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    std::vector<double> want(n);
    ASSERT_EQ(hsolve_solve(n, 1, a.data(), n, b.data(), 1, want.data(), 1, nullptr, nullptr), HSOLVE_SOLVED);
    std::vector<double> columns(n * n);
    // Moving row-major element (i, j) from i * n + j to i + j * n transposes the matrix into
    // column-major; with n = 90, entry (1, 2) goes from index 92 to index 181.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            columns[i + j * n] = a[i * n + j];
    hsolve::settings two;
    two.threads = 2;
    // The C call's row-major answer is the reference, so a two-thread run and the column-major
    // view must both reproduce it byte for byte.
    EXPECT_TRUE(same_bytes(want, hsolve::solve(hsolve::row_major(a.data(), n, n), b, two)));
    EXPECT_TRUE(same_bytes(want, hsolve::solve(hsolve::column_major(columns.data(), n, n), b)));
    const hsolve::factorization f(hsolve::column_major(columns.data(), n, n));
    EXPECT_FALSE(f.degenerate());
    EXPECT_EQ(f.order(), n);
    EXPECT_TRUE(same_bytes(want, f.solve(b)));
    std::vector<double> in_place = a, x = b;
    // The solve overwrites its matrix and right-hand side, so copies of a and b are passed and x
    // holds the result afterwards.
    hsolve::solve_in_place(hsolve::row_major(in_place.data(), n, n), hsolve::row_major(x.data(), n, 1));
    EXPECT_TRUE(same_bytes(want, x));
}

// hsolve::warning gives the C call's words, whole, or "" when there is none.
TEST(CppHeader, WarningFromTheSummary)
{
    // Each pair carries its expectation: the Hilbert system of order 12 must warn and the dominant
    // one must not.
    for (const auto& [ab, warned] : {std::pair{systems::hilbert(12), true}, std::pair{systems::random_dominant(20, 4), false}}) {
        const std::size_t n = ab.size();
        const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        hsolve::solve(hsolve::row_major(a.data(), n, n), b, {}, &summary);
        const std::string text = hsolve::warning(summary);
        // Asking the C call for a length with a null buffer of size 0 checks that the wrapper's
        // string keeps every character, with nothing cut off.
        EXPECT_EQ(text.size(), hsolve_summary_warning(&summary, nullptr, 0));
        EXPECT_EQ(!text.empty(), warned) << text;
        if (warned) {
            EXPECT_TRUE(text.ends_with("may be correct") || text.ends_with("no correct digits")) << text;
        }
    }
}

TEST(CppHeader, StatusesAreThrown)
{
    // The second row is twice the first, so elimination leaves a zero on the diagonal; first_zero
    // reports it as 1 while the message names it R(2,2).
    const std::vector<double> singular = {1, 2, 2, 4}, b = {1, 1};
    try {
        hsolve::solve(hsolve::row_major(singular.data(), 2, 2), b);
        FAIL() << "no exception";
    } catch (const hsolve::error& e) {
        EXPECT_EQ(e.status(), HSOLVE_DEGENERATE);
        EXPECT_EQ(e.first_zero(), 1u);
        EXPECT_STREQ(e.what(), "hsolve: the system is degenerate: R(2,2) = 0");
    }
    hsolve::factorization f(hsolve::row_major(singular.data(), 2, 2));  // says so, does not throw
    EXPECT_TRUE(f.degenerate());
    // Constructing the factorisation stays quiet, so the error surfaces only when solve is
    // attempted.
    EXPECT_THROW(f.solve(b), hsolve::error);
    std::vector<double> x(2);
    const std::vector<double> eye = {1, 0, 0, 1};
    // A and X are row-major but B is column-major, and this mix must throw instead of choosing one
    // layout.
    EXPECT_THROW(hsolve::solve(hsolve::row_major(eye.data(), 2, 2), hsolve::column_major(b.data(), 2, 1),
                               hsolve::row_major(x.data(), 2, 1)),
                 hsolve::error);  // layouts that differ
    hsolve::settings blocked;
    blocked.method = hsolve::method::blocked;
    // Read row-major, the first column is all zeros, which the blocked method refuses; on the
    // identity it returns b unchanged.
    const std::vector<double> zero_column = {0, 1, 0, 1};
    EXPECT_THROW(hsolve::solve(hsolve::row_major(zero_column.data(), 2, 2), b, blocked), hsolve::error);
    EXPECT_EQ(hsolve::solve(hsolve::row_major(eye.data(), 2, 2), b, blocked), b);
}

TEST(CppHeader, ProgressStopsOrThrows)
{
    const systems::matrix ab = systems::random_dominant(150, 41);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    hsolve::settings s;
    // Returning false once the share reaches one half stops the call, and the wrapper reports that
    // as HSOLVE_CANCELLED.
    s.progress = [](double share) { return share < 0.5; };
    try {
        hsolve::solve(hsolve::row_major(a.data(), n, n), b, s);
        FAIL() << "not stopped";
    } catch (const hsolve::error& e) {
        EXPECT_EQ(e.status(), HSOLVE_CANCELLED);
    }
    // An exception thrown by the callback passes out as std::out_of_range rather than as
    // hsolve::error, both while factoring and during a later solve.
    s.progress = [](double share) -> bool {
        if (share > 0.2)
            throw std::out_of_range("enough");
        return true;
    };
    EXPECT_THROW(hsolve::factorization(hsolve::row_major(a.data(), n, n), s), std::out_of_range);
    // Built without the callback, this factorisation can only be interrupted by the settings
    // handed to solve.
    const hsolve::factorization f(hsolve::row_major(a.data(), n, n));
    EXPECT_THROW(f.solve(b, s), std::out_of_range);
}

TEST(CppHeader, FactorizationMoves)
{
    const std::vector<double> a = {4, 1, 1, 3}, b = {1, 2};
    hsolve::factorization f(hsolve::row_major(a.data(), 2, 2));
    const std::vector<double> want = f.solve(b);
    // After the move, g owns the handle and must return the same bytes as f did.
    hsolve::factorization g = std::move(f);
    EXPECT_TRUE(same_bytes(want, g.solve(b)));
}

}  // namespace
