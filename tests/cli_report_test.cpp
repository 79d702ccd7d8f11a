// What --report and the warnings tell of a run: the residual, the
// condition bound and estimate, the threads asked and used, the digits to
// expect and the warning when fewer than the six printed can be trusted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "programs.h"
#include "support.h"
#include "cli_texts.h"
#include "systems.h"

using namespace testing_support;
using namespace cli_texts;

namespace {

// The method is backward stable: the relative residual is tiny for a
// well-conditioned system and for the Hilbert system of order 12 alike,
// with the solver's x (its six printed digits would leave some 1e-7).  The
// bound on the condition number tells the two apart.  A system that cannot
// be read again has no residual, and says so.
class CliReport : public ::testing::TestWithParam<program> {};

TEST_P(CliReport, ResidualAndConditionBound)
{
    struct conditioned {
        const char* file;
        systems::matrix ab;
        double least_bound, most_bound;
    };
    const conditioned systems_[] = {
        {"dominant.txt", systems::random_dominant(60, 3), 1, 100},
        {"hilbert.txt", systems::hilbert(12), 1e10, 1e20},
    };
    temp_dir dir;
    for (const conditioned& c : systems_) {
        write_file(dir / c.file, systems::system_text(c.ab));
        const run_result r = run(GetParam().path, {"--report", c.file}, "", dir.path, 60, 0,
                                 stderr_to::pipe);
        EXPECT_EQ(r.console, ok);
        const double residual = reported_number(r.errors, "relative residual");
        const double bound = reported_number(r.errors, "condition number");
        EXPECT_LT(residual, 1e-12) << r.errors;
        EXPECT_GE(residual, 0) << r.errors;
        EXPECT_GT(bound, c.least_bound) << r.errors;
        EXPECT_LT(bound, c.most_bound) << r.errors;
    }

    const run_result piped = run(GetParam().path, {"--report", "/dev/stdin"}, system2, dir.path,
                                 60, 0, stderr_to::pipe);
    EXPECT_EQ(piped.console, ok);
    EXPECT_EQ(reported(piped.errors, "relative residual"),
              "not computed: not a regular file, cannot be read again");
    EXPECT_EQ(read_file(dir / "output.txt"), solution2);
}

// The threads that shared the sweep, and those asked for when they were
// more: a column of order 130 is worth sharing, but has only so many
// tiles of columns (their width depends on the kernel path) to share.
TEST_P(CliReport, ThreadsAskedAndUsed)
{
    temp_dir dir;
    write_file(dir / "sys.txt", systems::system_text(systems::random_dominant(130, 7)));
    const auto shared_by = [&](const char* threads) {
        const run_result r = run(GetParam().path, {threads, "--report", "sys.txt"}, "", dir.path, 60, 0,
                                 stderr_to::pipe);
        EXPECT_EQ(r.console, ok) << r.errors;
        return reported(r.errors, "shared by");
    };
    EXPECT_EQ(shared_by("--threads=2"), "2 threads");
    const std::string many = shared_by("--threads=1024");
    const unsigned used = static_cast<unsigned>(std::strtoul(many.c_str(), nullptr, 10));
    EXPECT_GT(used, 2u) << many;
    EXPECT_EQ(many, std::to_string(used) + " threads of 1024 asked: the 129 columns after the first make only " +
                        std::to_string(used) + " shares");
}

INSTANTIATE_TEST_SUITE_P(Programs, CliReport, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// The condition estimate, beside the bound in the report with the digits it
// leaves, and the warning when fewer digits than the six printed can be
// trusted: in a pipe, with and without the report, after it.
class CliAccuracy : public ::testing::TestWithParam<program> {};

TEST_P(CliAccuracy, EstimateAndWarning)
{
    struct conditioned {
        const char* file;
        std::string system;
        std::string accuracy;  // the report's line
        std::string warning;   // after "PROGRAM: the system is ill-conditioned (condition "; "": none
    };
    const conditioned systems_[] = {
        {"dominant.txt", systems::system_text(systems::random_dominant(60, 3)),
         "about 14 correct digits expected (condition estimate x 3.3e-15, the rounding of the solve)", ""},
        {"hilbert8.txt", systems::system_text(systems::hilbert(8)),
         "about 4 correct digits expected (condition estimate x 4.4e-16, the rounding of the solve)",
         "about 1.5e+10): only about 4 digits of the solution may be correct"},
        {"hilbert12.txt", systems::system_text(systems::hilbert(12)),
         "no correct digits expected (condition estimate x 6.7e-16, the rounding of the solve)",
         "about 1.7e+16): the solution may have no correct digits"},
        {"beyond.txt", "2\n0x1p1000 0 1\n0 0x1p-1000 0x1p-1000\n",
         "no correct digits expected (condition estimate x 1.1e-16, the rounding of the solve)",
         "beyond 1.8e+308): the solution may have no correct digits"},
    };
    const std::string name = std::string("hsolve_") + GetParam().name;
    temp_dir dir;
    for (const conditioned& c : systems_) {
        write_file(dir / c.file, c.system);
        const std::string warning =
            c.warning.empty() ? "" : name + ": the system is ill-conditioned (condition " + c.warning + "\n";
        const run_result plain = run(GetParam().path, {c.file}, "", dir.path, 60, 0, stderr_to::pipe);
        EXPECT_EQ(plain.console, ok) << c.file;
        EXPECT_EQ(plain.errors, warning) << c.file;

        const run_result r = run(GetParam().path, {"--report", c.file}, "", dir.path, 60, 0, stderr_to::pipe);
        const double bound = reported_number(r.errors, "condition number");
        const double estimate = reported_number(r.errors, "condition estimate");
        EXPECT_GE(estimate, bound * (1 - 0.01)) << r.errors;  // both rounded to 2 or 3 digits
        EXPECT_EQ(reported(r.errors, "accuracy"), c.accuracy) << r.errors;
        EXPECT_TRUE(r.errors.ends_with("\n" + warning)) << r.errors;
    }
}

// The solution of [A | b] by Gaussian elimination with partial pivoting in
// long double, and the decimal digits that x has against it:
// -log10(max|x - exact| / max|exact|).
double digits_against_long_double(const systems::matrix& ab, const std::vector<double>& x)
{
    const std::size_t n = ab.size();
    std::vector<std::vector<long double>> m(n);
    for (std::size_t i = 0; i < n; ++i)
        m[i].assign(ab[i].begin(), ab[i].end());
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(m[i][k]) > std::fabs(m[pivot][k]))
                pivot = i;
        std::swap(m[k], m[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const long double f = m[i][k] / m[k][k];
            for (std::size_t j = k; j <= n; ++j)
                m[i][j] -= f * m[k][j];
        }
    }
    std::vector<long double> exact(n);
    for (std::size_t i = n; i-- > 0;) {
        long double sum = m[i][n];
        for (std::size_t j = i + 1; j < n; ++j)
            sum -= m[i][j] * exact[j];
        exact[i] = sum / m[i][i];
    }
    long double error = 0, size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        error = std::max(error, std::fabs(x[i] - exact[i]));
        size = std::max(size, std::fabs(exact[i]));
    }
    return error == 0 ? 19.0 : -std::log10(static_cast<double>(error / size));
}

// The digits an accuracy line promises: "about N correct digit(s) ...", or
// 0 for "no correct digits ...".
int promised_digits(const std::string& accuracy)
{
    return accuracy.starts_with("about ") ? std::atoi(accuracy.c_str() + 6) : 0;
}

// Systems whose column k cancels in its reflection (systems::cancelling:
// a(k,k) = -1 with nearly all of its column's norm), well conditioned
// enough that the condition alone would leave 9 digits or more: the
// accuracy line promises no more digits than x has against a solution in
// long double, from the system file (with its residual) and from a pipe
// (from the cancellations that the sweep recorded alone), and the warning
// names the column, with and without the report.
TEST_P(CliAccuracy, CancellationCostsDigits)
{
    struct cancelling_case {
        std::size_t n, k;
        double tiny, d;
    };
    const cancelling_case cases[] = {
        {2, 0, 1e-8, 1e-4}, {2, 0, 1e-7, 1e-6}, {5, 0, 3e-9, 1e-5}, {10, 4, 1e-8, 1e-4},
        {20, 10, 1e-8, 1e-4}, {50, 30, 5e-9, 1e-3}, {50, 0, 1e-8, 1e-5},
    };
    const std::string name = std::string("hsolve_") + GetParam().name;
    temp_dir dir;
    for (const cancelling_case& c : cases) {
        const systems::matrix ab = systems::cancelling(c.n, c.k, c.tiny, c.d, 1);
        const std::string text = systems::system_text(ab);
        const std::string at = "n = " + std::to_string(c.n) + ", k = " + std::to_string(c.k);
        write_file(dir / "sys.txt", text);
        const std::string warning =
            name + ": the reflections lost accuracy (cancellation in column " + std::to_string(c.k + 1) + "): ";

        const run_result plain =
            run(GetParam().path, {"--digits=17", "sys.txt", "x.txt"}, "", dir.path, 60, 0, stderr_to::pipe);
        EXPECT_EQ(plain.console, ok) << at;
        EXPECT_TRUE(plain.errors.starts_with(warning)) << at << ": " << plain.errors;
        std::vector<double> x;
        std::istringstream solution(read_file(dir / "x.txt"));
        for (double v; solution >> v;)
            x.push_back(v);
        ASSERT_EQ(x.size(), c.n) << at;
        const double has = digits_against_long_double(ab, x);
        EXPECT_LT(has, 6) << at << ": the system does not show the loss";

        for (const bool piped : {false, true}) {
            const run_result r = run(GetParam().path, {"--report", piped ? "/dev/stdin" : "sys.txt"},
                                     piped ? text : "", dir.path, 60, 0, stderr_to::pipe);
            const std::string accuracy = reported(r.errors, "accuracy");
            EXPECT_LE(promised_digits(accuracy), has) << at << (piped ? ", piped: " : ": ") << r.errors;
            EXPECT_NE(r.errors.find("\n" + warning), std::string::npos) << at << ": " << r.errors;
            EXPECT_LE(reported_number(r.errors, "condition estimate") * 0x1p-53, 1e-9) << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CliAccuracy, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
