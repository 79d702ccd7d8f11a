// Both solvers on small systems whose answers are known, through in-memory
// streams, under both methods.

#include <gtest/gtest.h>

#include <string>

#include "memstream.h"
#include "storages.h"

namespace {

const std::string degenerate = "Sistema virojdena!!!\n";

// The solution file; `blocked` where the blocked method writes another
// ("": the same).
struct solver_case {
    const char* name;
    std::string system;
    int rc;
    std::string solution;
    std::string blocked = {};
};

const solver_case cases[] = {
    {"two_by_two", "2\n1 1 3\n1 -1 1\n", 1, "2\n1\n"},
    {"order_one", "1\n4\n8\n", 1, "2\n"},
    {"order_one_negative", "1 -2 1", 1, "-0.5\n"},
    {"order_one_zero", "1 0 5", 1, degenerate},
    {"order_one_tiny_is_not_zero", "1 1e-300 1e-300", 1, "1\n"},
    {"upper_triangular_negative_diagonal", "2\n-1 0 5\n0 2 4\n", 1, "-5\n2\n"},
    {"zero_first_column", "2\n0 1 2\n0 3 4\n", 1, degenerate},
    {"swap", "2\n0 1 2\n1 0 3\n", 1, "3\n2\n"},
    {"three_by_three", "3\n2 1 -1 8\n-3 -1 2 -11\n-2 1 2 -3\n", 1, "2\n3\n-1\n"},
    {"order_with_fraction", "2.5 1 3\n1 -1 1\n", 1, "2.66667\n1.66667\n"},
    {"one_line", "2 1 1 3 1 -1 1", 1, "2\n1\n"},
    {"one_number_per_line", "2\n1\n1\n3\n1\n-1\n1\n", 1, "2\n1\n"},
    {"crlf", "2\r\n1 1 3\r\n1 -1 1\r\n", 1, "2\n1\n"},
    {"trailing_text_ignored", "2\n1 1 3\n1 -1 1\nnot read 7 8\n", 1, "2\n1\n"},
    {"other_number_forms", "2\n 1e0 +1. 0x1.8p1\n1 -1 .1e1\n", 1, "2\n1\n"},
    {"small_printed_exponential", "1 1 1e-7", 1, "1e-07\n"},
    {"infinite_coefficient", "1 inf 1", 1, "0\n"},
    // Singular in exact arithmetic: R(2,2) rounds to an exact 0 under the
    // explicit method, to a rounding error under the blocked method.
    {"degenerate_under_one_method", "2\n1 2 1\n2 4 1\n", 1, degenerate, "2.01407e+15\n-1.00704e+15\n"},
    // The reflection of column 0 does not reach row 2, yet the explicit
    // method turns its b(2) = -0.0 into +0.0, as every sum from +0.0 does;
    // the blocked method leaves the rows its panel does not reach as they are.
    {"negative_zero_outside_the_reflection", "3\n1 1 0 2\n1 -1 0 0\n0 0 1 -0\n", 1, "1\n1\n0\n",
     "1\n1\n-0\n"},

    {"order_zero", "0\n", -1, ""},
    {"order_negative", "-2\n1 1 3\n1 -1 1\n", -1, ""},
    {"order_a_word", "two 1 1 3 1 -1 1", -1, ""},
    {"empty", "", -1, ""},
    {"short_first_row", "2\n1 1", -1, ""},
    {"short_last_rhs", "2\n1 1 3\n1 -1\n", -1, ""},
    {"word_in_row", "2\n1 1 3\n1 x 1\n", -1, ""},
};

void PrintTo(const solver_case& c, std::ostream* os) { *os << c.name; }

class Solver : public ::testing::TestWithParam<std::tuple<storage, method, solver_case>> {};

TEST_P(Solver, Solves)
{
    const auto& [s, m, c] = GetParam();
    const bool blocked = m.value == householder::solve_method::blocked;
    solve_result r = solve_in_memory(solver_of(s, m), c.system);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(r.out, blocked && !c.blocked.empty() ? c.blocked : c.solution);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Solver,
    ::testing::Combine(::testing::ValuesIn(storages), ::testing::ValuesIn(methods), ::testing::ValuesIn(cases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
               std::get<2>(info.param).name;
    });

}  // namespace
