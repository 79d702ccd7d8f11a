// libhsolve through its C header, as a program that links it, under both
// methods: x has the bits that hsolve_flat --method=NAME writes with
// --digits=17, on the thread test's table of systems and systems that cross
// the blocked method's panels, for one and two threads, copying (row- and
// column-major) or in place; each column of several right-hand sides has
// the bits of solving with it alone; refused arguments touch nothing; and
// the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hsolve.h"
#include "library_arrays.h"
#include "support.h"
#include "system_table.h"
#include "systems.h"

using namespace testing_support;
using namespace library_arrays;

namespace {

// What hsolve_flat makes of the system by the method: x read back from its
// 17 digits, or the first zero on the diagonal (from its report) when
// degenerate.
struct flat_answer {
    bool degenerate = false;
    std::size_t first_zero = 0;
    std::vector<double> x;
};

flat_answer solve_with_flat(const systems::matrix& ab, const method& m)
{
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(ab));
    const run_result r = run(HSOLVE_FLAT_PATH, {std::string("--method=") + m.name, "--digits=17", "--report",
                                                "sys.txt", "sol.txt"},
                             "", dir.path, 60, 0, stderr_to::pipe);
    EXPECT_EQ(r.console, "Program was finished successfully!\n") << r.errors;
    const std::string text = read_file(dir / "sol.txt");
    flat_answer answer;
    if (text == "Sistema virojdena!!!\n") {
        answer.degenerate = true;
        const std::size_t at = r.errors.find("degenerate: R(");
        EXPECT_NE(at, std::string::npos) << r.errors;
        answer.first_zero = std::strtoul(r.errors.c_str() + at + 14, nullptr, 10) - 1;
        return answer;
    }
    const char* p = text.c_str();
    for (char* end; *p; p = end) {
        answer.x.push_back(std::strtod(p, &end));
        EXPECT_EQ(*end, '\n');
        ++end;
    }
    return answer;
}

std::vector<double> transposed(const std::vector<double>& m, std::size_t rows, std::size_t cols)
{
    std::vector<double> t(rows * cols);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < cols; ++j)
            t[i + j * rows] = m[i * cols + j];
    return t;
}

hsolve_options threads(unsigned count)
{
    hsolve_options o{};
    o.threads = count;
    return o;
}

class Library : public ::testing::TestWithParam<std::tuple<method, unsigned>> {};

// Copying: A and b stay as they were, x gets the bits, row- and
// column-major.  In place, with a leading dimension beyond n: b gets them,
// A becomes R with exact zeros below the diagonal, and the entries beyond
// column n stay as they were.  The 1.1 calls, which have no method, give
// the explicit method's bits.
TEST_P(Library, SameBitsAsTheSolutionFile)
{
    const auto& [m, count] = GetParam();
    const bool explicit_method = m.value == HSOLVE_METHOD_EXPLICIT;
    const hsolve_settings rows = settings_of(m, count), columns = settings_of(m, count, HSOLVE_COLUMN_MAJOR);
    const hsolve_options options = threads(count);
    for (const systems::named_system& sys : systems::table_across_panels()) {
        const flat_answer want = solve_with_flat(sys.ab, m);
        const std::size_t n = sys.ab.size();
        const std::vector<double> a = matrix_of(sys.ab, n), b = rhs_of(sys.ab);
        std::vector<double> a_copy = a, b_copy = b, x(n, untouched);
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        const hsolve_status copied =
            hsolve_solve_with(n, 1, a_copy.data(), n, b_copy.data(), 1, x.data(), 1, &rows, &summary);
        EXPECT_TRUE(same_bytes(a_copy, a) && same_bytes(b_copy, b)) << sys.name << ": inputs changed";
        const std::vector<double> at = transposed(a, n, n);
        std::vector<double> xc(n, untouched);
        const hsolve_status by_columns =
            hsolve_solve_with(n, 1, at.data(), n, b.data(), n, xc.data(), n, &columns, nullptr);

        const std::size_t lda = n + 3;
        std::vector<double> a_work = matrix_of(sys.ab, lda), b_work = b;
        const hsolve_status in_place =
            hsolve_solve_in_place_with(n, 1, a_work.data(), lda, b_work.data(), 1, &rows, nullptr);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < lda; ++j) {
                const double e = a_work[i * lda + j];
                if (j >= n) {
                    ASSERT_TRUE(same_bits(untouched, e)) << sys.name << ": padding of row " << i;
                } else if (j < i) {
                    ASSERT_EQ(e, 0.0) << sys.name << ": R(" << i << ", " << j << ")";
                }
            }
        if (explicit_method) {
            std::vector<double> x11(n, untouched), a11 = matrix_of(sys.ab, lda), b11 = b;
            EXPECT_EQ(hsolve_solve(n, 1, a.data(), n, b.data(), 1, x11.data(), 1, &options, nullptr), copied);
            EXPECT_EQ(hsolve_solve_in_place(n, 1, a11.data(), lda, b11.data(), 1, &options, nullptr), in_place);
            EXPECT_TRUE(same_bytes(x11, x)) << sys.name << ": the 1.1 call";
            EXPECT_TRUE(same_bytes(a11, a_work)) << sys.name << ": R of the 1.1 call";
            EXPECT_TRUE(want.degenerate || same_bytes(b11, b_work)) << sys.name << ": x of the 1.1 call in place";
        }

        if (want.degenerate) {
            EXPECT_EQ(copied, HSOLVE_DEGENERATE) << sys.name;
            EXPECT_EQ(by_columns, HSOLVE_DEGENERATE) << sys.name;
            EXPECT_EQ(in_place, HSOLVE_DEGENERATE) << sys.name;
            EXPECT_EQ(summary.report.first_zero, want.first_zero) << sys.name;
            EXPECT_TRUE(std::isnan(summary.report.relative_residual)) << sys.name;
            EXPECT_TRUE(std::isnan(summary.report.condition_estimate)) << sys.name;
            EXPECT_TRUE(same_bytes(x, std::vector<double>(n, untouched))) << sys.name;
            EXPECT_TRUE(same_bytes(xc, std::vector<double>(n, untouched))) << sys.name;
            continue;
        }
        ASSERT_EQ(copied, HSOLVE_SOLVED) << sys.name;
        ASSERT_EQ(by_columns, HSOLVE_SOLVED) << sys.name;
        ASSERT_EQ(in_place, HSOLVE_SOLVED) << sys.name;
        ASSERT_EQ(want.x.size(), n) << sys.name;
        EXPECT_EQ(summary.report.first_zero, n) << sys.name;
        EXPECT_EQ(summary.method, m.value) << sys.name;
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(same_bits(want.x[i], x[i])) << sys.name << ", x(" << i << ") = " << x[i];
            ASSERT_TRUE(same_bits(want.x[i], xc[i])) << sys.name << " column-major, x(" << i << ")";
            ASSERT_TRUE(same_bits(want.x[i], b_work[i])) << sys.name << " in place, x(" << i << ")";
        }
    }
}

// Several right-hand sides at once, with leading dimensions beyond their
// count: each column of X has the bits of the solve of its column alone.
// A system that a method finds degenerate is so for every column, and X
// stays as it was.
TEST_P(Library, SeveralRightHandSides)
{
    const auto& [m, count] = GetParam();
    const hsolve_settings settings = settings_of(m, count);
    systems::rng r(5);
    struct several {
        systems::named_system sys;
        std::size_t k;
        bool inf;                     // an inf in B, which makes the sweep compute every term
        hsolve_status by_method[2];   // explicit, blocked
    };
    constexpr hsolve_status solved = HSOLVE_SOLVED;
    const several cases[] = {
        {{"dense_131", systems::random_dominant(131, 2)}, 3, true, {solved, solved}},
        {{"negative_zeros", systems::structured(systems::structure::sparse, 80, systems::values::signed_zero, r)},
         3, false, {solved, solved}},
        // Its smallest R(i,i) underflows: to a subnormal by the explicit
        // method's arithmetic (the condition beyond the doubles), to 0 by
        // the blocked method's.
        {{"subnormals", systems::structured(systems::structure::band, 90, systems::values::extreme, r)}, 3, true,
         {solved, HSOLVE_DEGENERATE}},
        {{"band", systems::structured(systems::structure::band, 90, systems::values::plain, r)}, 4, false,
         {solved, solved}},
        {{"more_columns_than_rows", systems::random_dominant(5, 8)}, 40, false, {solved, solved}},
    };
    for (const auto& [sys, k, inf, by_method] : cases) {
        const hsolve_status status = by_method[m.value];
        const std::size_t n = sys.ab.size(), ldb = k + 1, ldx = k + 2;
        // b, a column of -0.0 with a subnormal (and an inf), and columns of their own.
        std::vector<std::vector<double>> columns = {rhs_of(sys.ab), std::vector<double>(n, -0.0)};
        columns[1][n / 2] = 0x1p-1070;
        if (inf)
            columns[1][n - 1] = HUGE_VAL;
        while (columns.size() < k)
            columns.push_back(rhs_of(systems::random_dominant(n, 9 + columns.size())));
        const std::vector<double> a = matrix_of(sys.ab, n);
        std::vector<double> b(n * ldb, untouched), x(n * ldx, untouched);
        for (std::size_t j = 0; j < k; ++j)
            put_column(b, ldb, j, columns[j]);
        ASSERT_EQ(hsolve_solve_with(n, k, a.data(), n, b.data(), ldb, x.data(), ldx, &settings, nullptr), status)
            << sys.name;
        std::vector<double> a_work = a, b_work = b;
        ASSERT_EQ(hsolve_solve_in_place_with(n, k, a_work.data(), n, b_work.data(), ldb, &settings, nullptr), status)
            << sys.name;
        for (std::size_t j = 0; j < k; ++j) {
            std::vector<double> alone(n, untouched);
            ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, columns[j].data(), 1, alone.data(), 1, &settings, nullptr),
                      status) << sys.name;
            const std::vector<double> got = column_of(x, ldx, j, n), got_in_place = column_of(b_work, ldb, j, n);
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(same_bits(alone[i], got[i])) << sys.name << ", column " << j << ", x(" << i << ")";
                if (status == HSOLVE_SOLVED) {
                    ASSERT_TRUE(same_bits(alone[i], got_in_place[i])) << sys.name << " in place, column " << j;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = k; j < ldx; ++j)
                ASSERT_TRUE(same_bits(untouched, x[i * ldx + j])) << "x beyond column " << k;
            ASSERT_TRUE(same_bits(untouched, b_work[i * ldb + k])) << "b beyond column " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, Library, ::testing::Combine(::testing::ValuesIn(methods), ::testing::Values(1u, 2u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_threads";
                         });

// Refused before anything is read or written: the arrays and the report
// keep every byte.
TEST(LibraryArguments, RefusedTouchingNothing)
{
    const std::size_t n = 3;
    struct call {
        const char* name;
        std::size_t n, rhs, lda, ldb, ldx;
        bool a, b, x;
    };
    const std::size_t huge = SIZE_MAX / 4;
    const call calls[] = {
        {"order 0", 0, 1, 3, 1, 1, true, true, true},
        {"no right-hand side", n, 0, 3, 1, 1, true, true, true},
        {"null a", n, 1, 3, 1, 1, false, true, true},
        {"null b", n, 1, 3, 1, 1, true, false, true},
        {"lda below n", n, 1, 2, 1, 1, true, true, true},
        {"ldb below nrhs", n, 2, 3, 1, 2, true, true, true},
        {"lda beyond any array", n, 1, huge, 1, 1, true, true, true},
        {"ldb beyond any array", n, 1, 3, huge, 1, true, true, true},
        // Of x alone: in place, X is B.
        {"null x", n, 1, 3, 1, 1, true, true, false},
        {"ldx below nrhs", n, 2, 3, 2, 1, true, true, true},
    };
    const hsolve_options options = threads(2);
    for (const call& c : calls) {
        std::vector<double> a(16, untouched), b(16, untouched), x(16, untouched);
        const std::vector<double> before = a;
        hsolve_report report;
        std::memset(&report, 0x5a, sizeof report);
        const hsolve_report report_before = report;
        double* pa = c.a ? a.data() : nullptr;
        double* pb = c.b ? b.data() : nullptr;
        EXPECT_EQ(hsolve_solve(c.n, c.rhs, pa, c.lda, pb, c.ldb, c.x ? x.data() : nullptr, c.ldx, &options,
                               &report),
                  HSOLVE_INVALID_ARGUMENT) << c.name;
        if (c.x && c.ldx >= c.rhs) {
            EXPECT_EQ(hsolve_solve_in_place(c.n, c.rhs, pa, c.lda, pb, c.ldb, &options, &report),
                      HSOLVE_INVALID_ARGUMENT) << c.name << " in place";
        }
        EXPECT_TRUE(same_bytes(a, before) && same_bytes(b, before) && same_bytes(x, before)) << c.name;
        EXPECT_EQ(std::memcmp(&report, &report_before, sizeof report), 0) << c.name;
    }
}

// The report, by either method: the residual of the solver's x against A
// and b, small for a well-conditioned and an ill-conditioned system alike;
// the bound on the condition number and its estimate, which tell them
// apart; the columns, and who shared them.  In place, A and b are gone and
// the residual is not computed.
class LibraryReport : public ::testing::TestWithParam<method> {};

TEST_P(LibraryReport, ResidualBoundAndCounts)
{
    struct conditioned {
        systems::matrix ab;
        double least_bound, most_bound;
        double least_estimate, most_estimate;  // about 1.7e16 for Hilbert's
    };
    const conditioned cases[] = {
        {systems::random_dominant(160, 3), 1, 100, 1, 100},
        {systems::hilbert(12), 1e10, 1e20, 1e15, 1e17},
    };
    const hsolve_settings two = settings_of(GetParam(), 2), one = settings_of(GetParam(), 1);
    for (const conditioned& c : cases) {
        const std::size_t n = c.ab.size();
        const std::vector<double> a = matrix_of(c.ab, n), b = rhs_of(c.ab);
        std::vector<double> x(n);
        hsolve_summary summary = HSOLVE_SUMMARY_INIT;
        const hsolve_report& report = summary.report;
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &two, &summary), HSOLVE_SOLVED);
        EXPECT_EQ(report.order, n);
        EXPECT_EQ(report.rhs, 1u);
        EXPECT_EQ(report.reflected + report.structured + report.skipped, n);
        EXPECT_GE(report.skipped, 1u);  // the last column
        EXPECT_GT(report.multiply_adds, 0);
        EXPECT_EQ(report.threads, n >= 160 ? 2u : 1u);
        EXPECT_GE(report.seconds, report.sweep_seconds);
        EXPECT_EQ(report.first_zero, n);
        EXPECT_EQ(report.condition_bound, report.largest_diagonal / report.smallest_diagonal);
        EXPECT_GT(report.condition_bound, c.least_bound);
        EXPECT_LT(report.condition_bound, c.most_bound);
        EXPECT_GE(report.condition_estimate, report.condition_bound);
        EXPECT_GT(report.condition_estimate, c.least_estimate);
        EXPECT_LT(report.condition_estimate, c.most_estimate);
        EXPECT_GE(report.relative_residual, 0);
        EXPECT_LT(report.relative_residual, 1e-12);

        std::vector<double> a_work = a, b_work = b;
        hsolve_summary in_place = HSOLVE_SUMMARY_INIT;
        ASSERT_EQ(hsolve_solve_in_place_with(n, 1, a_work.data(), n, b_work.data(), 1, &one, &in_place),
                  HSOLVE_SOLVED);
        EXPECT_TRUE(std::isnan(in_place.report.relative_residual));
        EXPECT_EQ(in_place.report.condition_bound, report.condition_bound);
        EXPECT_EQ(in_place.report.condition_estimate, report.condition_estimate);
        EXPECT_EQ(in_place.report.threads, 1u);
    }
}

// max|b - A x| / (max row sum |A| max|x| + max|b|) of column j of X
// against column j of B, in long double.
long double residual_of(const std::vector<double>& a, const std::vector<double>& b,
                        const std::vector<double>& x, std::size_t n, std::size_t k, std::size_t j)
{
    long double r = 0, sum = 0, xs = 0, bs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        long double ri = b[i * k + j], si = 0;
        for (std::size_t l = 0; l < n; ++l) {
            ri -= static_cast<long double>(a[i * n + l]) * x[l * k + j];
            si += std::fabs(static_cast<long double>(a[i * n + l]));
        }
        r = std::max(r, std::fabs(ri));
        sum = std::max(sum, si);
        xs = std::max(xs, std::fabs(static_cast<long double>(x[i * k + j])));
        bs = std::max(bs, std::fabs(static_cast<long double>(b[i * k + j])));
    }
    return r / (sum * xs + bs);
}

// With several right-hand sides, the residual is the largest of those of
// the columns: what the formula gives, and bit for bit what each column
// solved alone reports, its x being the same.  The columns differ in
// scale by far, so that the largest is not always the first.
TEST_P(LibraryReport, ResidualOfSeveralColumns)
{
    const std::size_t n = 40, k = 3;
    const hsolve_settings settings = settings_of(GetParam(), 1);
    const systems::matrix ab = systems::random_dominant(n, 11);
    const std::vector<double> a = matrix_of(ab, n), b1 = rhs_of(ab);
    std::vector<double> b(n * k);
    const double scales[k] = {1e-3, 1.0, 1e5};
    systems::rng r(12);
    for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < n; ++i)
            b[i * k + j] = scales[j] * (b1[i] + (j ? r.unit() : 0.0));
    std::vector<double> x(n * k);
    hsolve_summary all = HSOLVE_SUMMARY_INIT;
    ASSERT_EQ(hsolve_solve_with(n, k, a.data(), n, b.data(), k, x.data(), k, &settings, &all), HSOLVE_SOLVED);
    long double expected = 0;
    double largest = 0;
    for (std::size_t j = 0; j < k; ++j) {
        expected = std::max(expected, residual_of(a, b, x, n, k, j));
        const std::vector<double> bj = column_of(b, k, j, n);
        std::vector<double> xj(n);
        hsolve_summary one = HSOLVE_SUMMARY_INIT;
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, bj.data(), 1, xj.data(), 1, &settings, &one), HSOLVE_SOLVED);
        largest = std::max(largest, one.report.relative_residual);
    }
    const double residual = all.report.relative_residual;
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(residual / static_cast<double>(expected), 1.0, 1e-6) << residual;
    EXPECT_TRUE(same_bits(largest, residual)) << largest << " " << residual;
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryReport, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

// The progress of a 1.1 call is told on the calling thread, from 0 to 1
// and rising, across all the right-hand sides.
// The report's words for what a solve of [A | b] says of its accuracy, by
// the library and by hsolve_flat --report: the estimate to two digits, the
// digits expected and the warning (what follows "hsolve_flat: ").
struct accuracy_words {
    std::string estimate, digits, warning;
    bool operator==(const accuracy_words&) const = default;
};

std::ostream& operator<<(std::ostream& os, const accuracy_words& w)
{
    return os << "{" << w.estimate << " | " << w.digits << " | " << w.warning << "}";
}

std::string report_line(const std::string& errors, const std::string& label)
{
    const std::size_t at = errors.find("  " + label);
    if (at == std::string::npos)
        return "";
    const std::size_t from = errors.find_first_not_of(' ', at + 2 + label.size());
    return errors.substr(from, errors.find('\n', from) - from);
}

accuracy_words flat_words(const systems::matrix& ab, const method& m)
{
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(ab));
    const run_result r = run(HSOLVE_FLAT_PATH, {std::string("--method=") + m.name, "--report", "sys.txt", "sol.txt"},
                             "", dir.path, 60, 0, stderr_to::pipe);
    std::string estimate = report_line(r.errors, "condition estimate");
    estimate = estimate.substr(0, estimate.find(" ="));
    const std::string digits = report_line(r.errors, "accuracy");
    const std::string prefix = "hsolve_flat: ";
    std::string warning;
    for (std::size_t at = 0; (at = r.errors.find(prefix, at)) != std::string::npos; at += prefix.size()) {
        const std::string line = r.errors.substr(at + prefix.size(), r.errors.find('\n', at) - at - prefix.size());
        if (line.find("may be correct") != std::string::npos || line.find("no correct digits") != std::string::npos)
            warning = line;
    }
    return {estimate, digits.substr(0, digits.find(" (")), warning};
}

accuracy_words library_words(const systems::matrix& ab, const method& m, hsolve_summary& summary)
{
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
    std::vector<double> x(n);
    const hsolve_settings s = settings_of(m, 1);
    summary = HSOLVE_SUMMARY_INIT;
    EXPECT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &s, &summary), HSOLVE_SOLVED);
    char estimate[48];
    std::snprintf(estimate, sizeof estimate, "about %.2g", summary.report.condition_estimate);
    const int d = summary.expected_digits;
    const std::string digits = d == 0 ? "no correct digits expected"
                                      : "about " + std::to_string(d) + (d == 1 ? " correct digit" : " correct digits") +
                                            " expected";
    std::string warning(hsolve_summary_warning(&summary, nullptr, 0), 'x');
    EXPECT_EQ(hsolve_summary_warning(&summary, warning.data(), warning.size() + 1), warning.size());
    return {estimate, digits, warning};
}

class LibraryAccuracy : public ::testing::TestWithParam<method> {};

// The estimate, the digits and the warning do not change when A and b are
// multiplied by a power of two, from 2^-1000 to 2^1019 (where the blocked
// method scales the system down), and are the words hsolve_flat --report
// gives for the same system.
TEST_P(LibraryAccuracy, ScaleFreeAndAsTheProgramsSayIt)
{
    const systems::matrix ab = {{4, 1, 0.5, 1}, {1, 3, 0.25, 2}, {0.5, 0.25, 2, 3}};
    hsolve_summary summary;
    const accuracy_words unscaled = library_words(ab, GetParam(), summary);
    EXPECT_EQ(unscaled.estimate, "about 2.5");
    EXPECT_EQ(unscaled.warning, "");
    for (int e = -1000; e <= 1019; ++e) {
        systems::matrix scaled = ab;
        for (auto& row : scaled)
            for (double& v : row)
                v = std::ldexp(v, e);
        hsolve_summary at_e;
        const accuracy_words words = library_words(scaled, GetParam(), at_e);
        ASSERT_EQ(words, unscaled) << "2^" << e;
        ASSERT_EQ(at_e.report.condition_estimate, summary.report.condition_estimate) << "2^" << e;
        ASSERT_EQ(at_e.expected_digits, summary.expected_digits) << "2^" << e;
        ASSERT_EQ(at_e.accuracy_causes, summary.accuracy_causes) << "2^" << e;
        if (e == -1000 || e == 0 || e == 1019) {
            EXPECT_EQ(flat_words(scaled, GetParam()), words) << "2^" << e;
        }
    }
    // An ill-conditioned system: the library's warning is the programs'.
    const systems::matrix hilbert = systems::hilbert(12);
    const accuracy_words ill = library_words(hilbert, GetParam(), summary);
    EXPECT_NE(ill.warning.find("ill-conditioned"), std::string::npos) << ill;
    EXPECT_EQ(flat_words(hilbert, GetParam()), ill);
    char small[8];
    EXPECT_EQ(hsolve_summary_warning(&summary, small, sizeof small), ill.warning.size());
    EXPECT_EQ(std::string(small), ill.warning.substr(0, 7));
}

// accuracy_causes says why fewer than six digits are expected, and only
// then: a cancellation that costs the default method a few digits of
// fifteen sets no cause; one that leaves fewer than six says so, with its
// column.
TEST(LibraryAccuracyCauses, OnlyBelowSixDigits)
{
    struct cause_case {
        systems::matrix ab;
        bool lost;
    };
    systems::rng r(3);
    systems::matrix noisy(4, std::vector<double>(5));
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 5; ++j)
            noisy[i][j] = (i == j ? -1.0 : 0.0) + 1e-3 * (2 * r.unit() - 1);
    const cause_case cases[] = {{noisy, false}, {{{-1, 1, 0}, {1e-8, 1e-4, 1e-4}}, true}};
    for (const cause_case& c : cases) {
        hsolve_summary summary;
        library_words(c.ab, methods[0], summary);
        const std::size_t n = c.ab.size();
        EXPECT_EQ(summary.expected_digits < 6, c.lost) << summary.expected_digits;
        EXPECT_EQ((summary.accuracy_causes & HSOLVE_LOST_ACCURACY) != 0, c.lost) << summary.expected_digits;
        EXPECT_EQ(summary.cancellation_column, c.lost ? 0 : n);
        if (!c.lost) {
            EXPECT_LT(summary.expected_digits, 15) << "the cancellation costs digits all the same";
        }
    }
}

// x of [A | b] in long double, by elimination with partial pivoting and
// one step of refinement: some 19 digits, far beyond a double's where the
// condition is modest.
std::vector<long double> precise_solution(const systems::matrix& ab)
{
    const std::size_t n = ab.size();
    const auto eliminate = [n](std::vector<std::vector<long double>> m) {
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t p = k;
            for (std::size_t i = k + 1; i < n; ++i)
                if (std::fabs(m[i][k]) > std::fabs(m[p][k]))
                    p = i;
            std::swap(m[k], m[p]);
            for (std::size_t i = k + 1; i < n; ++i) {
                const long double f = m[i][k] / m[k][k];
                for (std::size_t j = k; j <= n; ++j)
                    m[i][j] -= f * m[k][j];
            }
        }
        std::vector<long double> x(n);
        for (std::size_t i = n; i-- > 0;) {
            long double v = m[i][n];
            for (std::size_t j = i + 1; j < n; ++j)
                v -= m[i][j] * x[j];
            x[i] = v / m[i][i];
        }
        return x;
    };
    std::vector<std::vector<long double>> m(n, std::vector<long double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= n; ++j)
            m[i][j] = ab[i][j];
    std::vector<long double> x = eliminate(m);
    for (std::size_t i = 0; i < n; ++i) {
        long double r = m[i][n];
        for (std::size_t j = 0; j < n; ++j)
            r -= m[i][j] * x[j];
        m[i][n] = r;
    }
    const std::vector<long double> dx = eliminate(m);
    for (std::size_t i = 0; i < n; ++i)
        x[i] += dx[i];
    return x;
}

// The digits the accuracy line promises, x has: -log10(max|x - x*| /
// max|x*|) is never below the count, on well-conditioned systems of orders
// 2 to 400, on systems whose reflections cancel, and on Hilbert's; and on
// the well-conditioned, whose x has most of a double's digits, the count
// is no more than a digit short of what x has.
TEST_P(LibraryAccuracy, NeverPromisesMoreThanXHas)
{
    std::vector<systems::matrix> systems_;
    for (std::size_t n : {2u, 3u, 5u, 10u, 40u, 130u, 400u})
        for (std::uint64_t seed = 1; seed <= (n <= 40 ? 6u : 2u); ++seed)
            systems_.push_back(systems::random_dominant(n, seed));
    for (std::size_t n : {6u, 9u})
        systems_.push_back(systems::hilbert(n));
    systems_.push_back(systems::cancelling(30, 4, 1e-9, 1.0, 3));
    systems_.push_back(systems::cancelling(60, 10, 1e-6, 1e-2, 4));
    for (const systems::matrix& ab : systems_) {
        const std::size_t n = ab.size();
        if (GetParam().value == HSOLVE_METHOD_EXPLICIT && n > 130)
            continue;  // n^4 / 4
        hsolve_summary summary;
        const std::vector<double> a = matrix_of(ab, n), b = rhs_of(ab);
        std::vector<double> x(n);
        const hsolve_settings s = settings_of(GetParam(), 2);
        summary = HSOLVE_SUMMARY_INIT;
        ASSERT_EQ(hsolve_solve_with(n, 1, a.data(), n, b.data(), 1, x.data(), 1, &s, &summary), HSOLVE_SOLVED);
        const std::vector<long double> exact = precise_solution(ab);
        long double error = 0, largest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            error = std::max(error, std::fabs(x[i] - exact[i]));
            largest = std::max(largest, std::fabs(exact[i]));
        }
        const double has = error == 0 ? 17.0 : static_cast<double>(-std::log10(error / largest));
        const double estimate = summary.report.condition_estimate;
        EXPECT_LE(summary.expected_digits, has) << "order " << n << ", condition " << estimate;
        if (estimate < 10 && has < 16) {
            EXPECT_GE(summary.expected_digits, std::floor(has) - 1) << "order " << n << ", condition " << estimate;
        }
    }
}

// x with inf or NaN from a system that holds none is said to be out of
// range, by the explicit method whose R cannot hold the system's; the
// blocked method scales it and solves it.
TEST(LibraryAccuracyCauses, OutOfRange)
{
    const systems::matrix ab = {{-7.12189507122607e+307, -9.630207845783638e+307, -0.3247510005404891},
                                {9.750247189362605e+307, 1.7e+308, 1.5032149149466698}};
    for (const method& m : methods) {
        hsolve_summary summary;
        const accuracy_words words = library_words(ab, m, summary);
        const bool beyond = m.value == HSOLVE_METHOD_EXPLICIT;
        EXPECT_EQ((summary.accuracy_causes & HSOLVE_OUT_OF_RANGE) != 0, beyond) << m.name;
        if (beyond) {
            EXPECT_EQ(summary.expected_digits, 0);
            EXPECT_TRUE(words.warning.starts_with("R or the solution holds inf or NaN although the system holds none"))
                << words.warning;
        } else {
            EXPECT_EQ(words.warning, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, LibraryAccuracy, ::testing::ValuesIn(methods),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LibraryProgress, FromZeroToOne)
{
    struct told {
        std::vector<double> shares;
    } t;
    hsolve_options options{};
    options.threads = 2;
    options.progress = [](void* context, double share) { static_cast<told*>(context)->shares.push_back(share); };
    options.context = &t;
    const systems::matrix ab = systems::random_dominant(150, 4);
    const std::size_t n = ab.size();
    const std::vector<double> a = matrix_of(ab, n);
    std::vector<double> b(2 * n, 1.0), x(2 * n);
    ASSERT_EQ(hsolve_solve(n, 2, a.data(), n, b.data(), 2, x.data(), 2, &options, nullptr), HSOLVE_SOLVED);
    ASSERT_GT(t.shares.size(), 2u);
    EXPECT_EQ(t.shares.front(), 0.0);
    EXPECT_EQ(t.shares.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(t.shares.begin(), t.shares.end()));
}

TEST(LibraryVersion, HeaderAndLibraryAgree)
{
    const std::string header = std::to_string(HSOLVE_VERSION_MAJOR) + "." +
                               std::to_string(HSOLVE_VERSION_MINOR) + "." +
                               std::to_string(HSOLVE_VERSION_PATCH);
    EXPECT_EQ(hsolve_version(), header);
    EXPECT_STREQ(hsolve_status_text(HSOLVE_DEGENERATE), "the system is degenerate");
}

}  // namespace
