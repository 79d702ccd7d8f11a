// Systems across the whole double range, under both methods: coefficients
// whose squares, products or sums overflow or underflow are solved as if
// the range were unlimited, while inf and NaN keep the plain arithmetic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>
#include <string>

#include "memstream.h"
#include "householder/reflection.h"
#include "storages.h"
#include "systems.h"

namespace {

// The solution file as each method writes it with 6 digits.  The blocked
// method reflects with other signs, so its roundings may differ; `blocked`
// says where they do ("": as the explicit method's).
struct range_case {
    const char* name;
    std::string system;
    std::string solution;
    std::string blocked = {};
};

const range_case cases[] = {
    // x + y = 3, x - y = 1, scaled whole and coefficients only.
    {"squares_overflow", "2\n1e200 1e200 3e200\n1e200 -1e200 1e200\n", "2\n1\n"},
    {"squares_underflow", "2\n1e-200 1e-200 3e-200\n1e-200 -1e-200 1e-200\n", "2\n1\n"},
    {"large_coefficients", "2\n1e200 1e200 3\n1e200 -1e200 1\n", "2e-200\n1e-200\n"},
    {"small_coefficients", "2\n1e-200 1e-200 3\n1e-200 -1e-200 1\n", "2e+200\n1e+200\n"},
    {"near_the_largest_double", "2\n1e308 1e308 1\n1e308 -1e308 1\n", "1e-308\n0\n", "1e-308\n-0\n"},
    // nu + a(k,k) cancels to 0, and the rest of the column squares to 0.
    {"cancellation_then_underflow", "2\n-1 1e-200 1\n1e-200 1 2\n", "-1\n2\n"},

    // Back substitution forms products and sums beyond DBL_MAX although x
    // is representable: the system times 2^990 and the system itself.
    {"back_substitution_overflows",
     "4\n"
     "-3.4783943067106025e+297 7.829754527273739e+301 -6.3062848052481247e+301 "
     "-1.2338519367860157e+291 -1.0329957974693342e+301\n"
     "2.2791603015201398e+290 -6.6343541238052957e+304 2.1730154968148391e+301 "
     "3.0066678176621381e+302 -1.0831809532069157e+302\n"
     "-5.4808879332565213e+305 5.3322167279332566e+294 -7.2170175199550868e+295 "
     "8.997962427279261e+290 -2.0260595707332439e+305\n"
     "-9.6223788705298266e+295 -3.7607713860488825e+295 8.0059753057141716e+293 "
     "1.4150954348119064e+291 5.2961712239535347e+303\n",
     "0.392038\n-1.45894e+08\n-1.81139e+08\n-3.2179e+10\n"},
    {"back_substitution_overflows_twin",
     "4 -0.3324169069836014 7482.59844312622 -6026.676404897517 -1.1791453421794528e-07 "
     "-987.1947733451254 2.178106767509067e-08 -6340199.768078625 2076.6682169558903 "
     "28733.580156401084 -10351.548169048596 -52378760.245264485 0.000509579661123009 "
     "-0.006897029002725797 8.599010277415577e-08 -19362280.307564396 -0.009195741310279252 "
     "-0.0035940260987979223 7.651005935061219e-05 1.3523528560844243e-07 506134.92947758053",
     "0.392038\n-1.45894e+08\n-1.81139e+08\n-3.2179e+10\n"},
    // A = H R for the reflection H = I - J/2 of column 0 and an upper
    // triangular R whose last column, X (1, -1, -1, 1) with X = 1.5 2^1023,
    // H leaves as it is; but row 0 of H T sums 0.5X, X, 1.5X (beyond
    // DBL_MAX), X.  x = (1, 1, 1, 2^-1000).
    {"product_sums_overflow",
     "4\n"
     "-1 -1 -1.5 1.348269851146737e+308 12582908.5\n"
     "1 1 -2.5 -1.348269851146737e+308 -12582912.5\n"
     "1 -2 0.5 -1.348269851146737e+308 -12582912.5\n"
     "1 -2 -3.5 1.348269851146737e+308 12582907.5\n",
     "1\n1\n1\n9.33264e-302\n"},
    // The same where the reflection reaches half of the rows only.
    {"product_sums_overflow_in_a_block",
     "8\n"
     "-1 -1 -1.5 1.348269851146737e+308 0 0 0 0 12582908.5\n"
     "1 1 -2.5 -1.348269851146737e+308 0 0 0 0 -12582912.5\n"
     "1 -2 0.5 -1.348269851146737e+308 0 0 0 0 -12582912.5\n"
     "1 -2 -3.5 1.348269851146737e+308 0 0 0 0 12582907.5\n"
     "0 0 0 0 1 0 0 0 1\n0 0 0 0 0 1 0 0 2\n0 0 0 0 0 0 1 0 3\n0 0 0 0 0 0 0 1 4\n",
     "1\n1\n1\n9.33264e-302\n1\n2\n3\n4\n"},
    // The right-hand side X (1, -1, -1, 1) with the same H: b(0) sums beyond
    // DBL_MAX, and so does back substitution.
    {"right_hand_side_sums_overflow",
     "4\n"
     "-1 -1 -1.5 -2 1.348269851146737e+308\n"
     "1 1 -2.5 -2 -1.348269851146737e+308\n"
     "1 -2 0.5 -2 -1.348269851146737e+308\n"
     "1 -2 -3.5 2 1.348269851146737e+308\n",
     "-1.17974e+308\n-3.37067e+307\n-3.37067e+307\n3.37067e+307\n"},

    // Columns with inf or NaN keep the plain arithmetic; the blocked
    // method's NaNs are all the positive one.
    {"inf_in_column", "2 inf 1 3 1 -1 1", "-nan\n-nan\n", "nan\nnan\n"},
    {"inf_beside_huge", "2 1e300 1 3 inf -1 1", "-nan\n-nan\n", "nan\nnan\n"},
    // A finite column is scaled even when a later one holds inf.
    {"finite_column_beside_inf_column", "2 1e200 inf 3 1e200 -1e200 1", "-nan\n0\n", "nan\n0\n"},
    {"nan_in_column", "2 nan 1 3 1 -1 1", "nan\nnan\n"},
    {"nan_below_diagonal", "2 1 1 3 nan -1 1", "nan\nnan\n"},
    {"nan_first_of_all", "2 nan 1 1 1 1 1", "nan\nnan\n"},
    {"minus_inf_beside_tiny", "2 -inf 1e-300 1 1e-300 1 2", "-nan\n-nan\n", "nan\nnan\n"},
};

void PrintTo(const range_case& c, std::ostream* os) { *os << c.name; }

class Range : public ::testing::TestWithParam<std::tuple<storage, method, range_case>> {};

TEST_P(Range, Solves)
{
    const auto& [s, m, c] = GetParam();
    const bool blocked = m.value == householder::solve_method::blocked;
    const std::string& want = blocked && !c.blocked.empty() ? c.blocked : c.solution;
    solve_result r = solve_in_memory(solver_of(s, m), c.system);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Range,
    ::testing::Combine(::testing::ValuesIn(storages), ::testing::ValuesIn(methods), ::testing::ValuesIn(cases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name + "_" +
               std::get<2>(info.param).name;
    });

// s*A x = s*b has the solution x; with s a power of two and no entry or
// intermediate subnormal, every rounding matches and the solution file is
// the same, byte for byte.  The entries are small integers, far from the
// subnormal range after scaling.
systems::matrix integer_system(std::size_t n, std::uint64_t seed)
{
    systems::rng r(seed);
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i) {
        for (double& x : ab[i]) {
            const double magnitude = static_cast<double>(1 + r.below(9));
            x = r.chance(0.5) ? -magnitude : magnitude;
        }
        ab[i][i] += 10.0 * static_cast<double>(n);  // well conditioned
    }
    return ab;
}

TEST(Range, ScaleInvariance)
{
    for (const storage& s : storages)
        for (const method& m : methods)
            for (std::size_t n : {2, 3, 5, 8, 13, 21, 30}) {
                const auto solve = solver_of(s, m, 17);
                const systems::matrix ab = integer_system(n, 100 + n);
                const solve_result plain = solve_in_memory(solve, systems::system_text(ab));
                ASSERT_EQ(plain.rc, 1);
                for (int e : {-900, -600, 600, 900}) {
                    const solve_result r = solve_in_memory(solve, systems::system_text(systems::scaled(ab, e)));
                    EXPECT_EQ(r.out, plain.out) << s.name << ", " << m.name << ", order " << n << ", scale 2^" << e;
                }
            }
}

// Kinds of systems for scale invariance: small integers, uniform reals,
// and wide ones whose entries lie up to 1e8 apart.
systems::matrix kind_of_system(int kind, std::size_t n, std::uint64_t seed)
{
    if (kind == 0)
        return integer_system(n, seed);
    if (kind == 1)
        return systems::random_dominant(n, seed);
    systems::rng r(seed);
    systems::matrix ab(n, std::vector<double>(n + 1));
    for (auto& row : ab)
        for (double& x : row) {
            const double magnitude = std::pow(10.0, 8 * r.unit() - 4);
            x = r.chance(0.5) ? -magnitude : magnitude;
        }
    return ab;
}

// The system times 2^e, and whether every entry stays finite and normal.
bool scaled_exactly(const systems::matrix& ab, int e, systems::matrix& scaled)
{
    scaled = ab;
    for (auto& row : scaled)
        for (double& x : row) {
            x = std::ldexp(x, e);
            if (!std::isnormal(x))
                return false;
        }
    return true;
}

// Every 2^e that keeps the entries finite and normal gives the solution
// file of the unscaled system, every digit of x: the solution is the same,
// and every rounding on the way is the one that the unlimited range would
// make (the blocked method's scaling near the top of the range is by a
// power of two as well).  Every e near the ends of the range, where the
// sums leave it, and every stride-th in between; the explicit method's
// N^4 work keeps its orders small, the blocked method's reach past a panel.
struct scale_sweep {
    method m;
    std::vector<std::size_t> orders;
    std::uint64_t seed;  // of the order n system: seed + n
    int stride;
    int least_compared;  // of a kind and order
};

TEST(Range, ScaleInvarianceAcrossTheRange)
{
    const scale_sweep sweeps[] = {
        {methods[0], {2, 3, 5, 8, 13, 21, 30}, 300, 7, 300},
        {methods[1], {2, 5, 13, 30, 140}, 400, 47, 100},
    };
    const char* kinds[] = {"integers", "reals", "wide"};
    for (const scale_sweep& sweep : sweeps)
        for (const storage& s : storages) {
            const auto solve = solver_of(s, sweep.m, 17);
            for (int kind = 0; kind < 3; ++kind)
                for (std::size_t n : sweep.orders) {
                    const systems::matrix ab = kind_of_system(kind, n, sweep.seed + n);
                    const solve_result plain = solve_in_memory(solve, systems::system_text(ab));
                    ASSERT_EQ(plain.rc, 1);
                    int compared = 0;
                    for (int e = -1000; e <= 1015; e += (e < -960 || e > 960) ? 1 : sweep.stride) {
                        systems::matrix scaled;
                        if (!scaled_exactly(ab, e, scaled))
                            continue;
                        const solve_result r = solve_in_memory(solve, systems::system_text(scaled));
                        ASSERT_EQ(r.out, plain.out) << s.name << ", " << sweep.m.name << ", " << kinds[kind]
                                                    << ", order " << n << ", scale 2^" << e;
                        ++compared;
                    }
                    EXPECT_GT(compared, sweep.least_compared) << sweep.m.name << ", " << kinds[kind] << ", order " << n;
                }
        }
}

// Systems whose rows' largest entries lie near DBL_MAX: a column's norm,
// and with it an entry of R, may lie beyond the doubles.  The blocked
// method scales such a system and solves every one of them; the default
// method's R then holds inf, and where x comes out with inf or NaN the
// record says so (out of range, the warning and --fail's 3), never passing
// it for a solution.
TEST(Range, NearTheTopEveryRowLarge)
{
    systems::rng r(40);
    int out_of_range = 0, finite = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t n = 2 + r.below(3);
        systems::matrix ab(n, std::vector<double>(n + 1));
        for (auto& row : ab) {
            for (double& v : row) {
                const int e = r.chance(0.6) ? 1021 + static_cast<int>(r.below(3)) : static_cast<int>(r.below(1080)) - 60;
                v = (r.chance(0.5) ? -1 : 1) * std::ldexp(1.0 + r.unit(), e);
            }
            row[n] = (r.chance(0.5) ? -1 : 1) * r.unit() * 4;
        }
        const std::string text = systems::system_text(ab);
        std::vector<double> x[2];
        bool ranged[2] = {false, false};
        for (int m = 0; m < 2; ++m) {
            solve_record record;
            const auto solve = [&](std::FILE* in, std::FILE* out) {
                solve_notes notes;
                notes.method = methods[m].value;
                notes.digits = 17;
                notes.record = &record;
                return flat::solve_system(in, out, &notes);
            };
            const solve_result res = solve_in_memory(solve, text);
            ASSERT_EQ(res.rc, 1);
            if (!record.x)
                break;  // degenerate
            x[m].assign(record.x.get(), record.x.get() + n);
            bool all_finite = true;
            for (double v : x[m])
                all_finite = all_finite && std::isfinite(v);
            EXPECT_TRUE(record.system_finite);
            if (!all_finite) {
                EXPECT_TRUE(record.out_of_range) << methods[m].name << ", trial " << trial << "\n" << text;
            }
            ranged[m] = record.out_of_range;
        }
        if (x[0].empty() || x[1].empty())
            continue;
        EXPECT_FALSE(ranged[1]) << "the blocked method solves it: trial " << trial << "\n" << text;
        ++(ranged[0] ? out_of_range : finite);
    }
    EXPECT_GT(out_of_range, 10);
    EXPECT_GT(finite, 10);
}

// Under the blocked method a system near the top of the range is solved
// scaled by a power of two, and x multiplied back: a component that falls
// below the normal range is rounded once all the same, as the division
// b / a gives it (1.7e308 x = 0.7: 4.1176470588235317e-309, not ...267).
TEST(Range, SubnormalSolutionRoundedOnce)
{
    systems::rng r(41);
    for (int trial = 0; trial < 300; ++trial) {
        const double a = std::ldexp(1.0 + r.unit(), 1019 + static_cast<int>(r.below(5)));
        const double c = std::ldexp(1.0 + r.unit(), 1000 + static_cast<int>(r.below(20)));
        const double b0 = (r.chance(0.5) ? -1 : 1) * r.unit() * 4, b1 = r.unit() * 1e-10;
        // Diagonal: x(i) = b(i) / a(i, i), one division each.
        const systems::matrix ab = {{a, 0, b0}, {0, c, b1}};
        solve_record record;
        const auto solve = [&](std::FILE* in, std::FILE* out) {
            solve_notes notes;
            notes.method = householder::solve_method::blocked;
            notes.record = &record;
            return flat::solve_system(in, out, &notes);
        };
        ASSERT_EQ(solve_in_memory(solve, systems::system_text(ab)).rc, 1);
        ASSERT_TRUE(record.x);
        EXPECT_EQ(record.x[0], b0 / a) << "trial " << trial;
        EXPECT_EQ(record.x[1], b1 / c) << "trial " << trial;
    }
    // x(0) 2^e exactly below 2^-1022 though it rounds to it; and an R(i,i)
    // 2^(a-b) beyond the doubles, the division made at another scale.
    const struct {
        const char* system;
        const char* solution;
    } edges[] = {{"1 1.7e308 0.7", "4.1176470588235317e-309\n"},
                 {"1 1.2641955926934052e+308 2.812928565342113", "2.2250738585072009e-308\n"},
                 {"2 1.4541370176249404e+308 0 0.857 1.4541370176249404e+308 -1.0667430494392654e+308 0.857",
                  "5.8935299054538127e-309\n-0\n"}};
    for (const auto& e : edges)
        EXPECT_EQ(solve_in_memory(solver_of(storages[1], methods[1], 17), e.system).out, e.solution) << e.system;
}

// Column by column: for random real columns (cancelling ones among them)
// that the plain arithmetic handles, the column times 2^p, far out of the
// range of its squares, gives the same reflection vector bit for bit and
// nu times 2^p, as long as no scaled entry is subnormal.
TEST(Range, ReflectionVectorScaleInvariance)
{
    systems::rng r(2026);
    int compared = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const std::size_t m = 2 + r.below(20);
        std::vector<double> col(m), v(m), vs(m), scaled(m);
        for (double& x : col) {
            const double mag = std::ldexp(0.5 + 1.5 * r.unit(), static_cast<int>(r.below(41)) - 20);
            x = r.chance(0.5) ? -mag : mag;
        }
        if (trial % 4 == 0) {  // nu + a(k,k) nearly cancels
            col[0] = -1.0;
            for (std::size_t i = 1; i < m; ++i)
                col[i] = std::ldexp(col[i], -30);
        }
        const double nu = householder::reflection_vector(col.data(), m, v.data());
        for (int p : {-1000, -540, -512, -490, 490, 512, 1000}) {
            bool normal = true;
            for (std::size_t i = 0; i < m; ++i) {
                scaled[i] = std::ldexp(col[i], p);
                normal = normal && std::isnormal(scaled[i]);
            }
            if (!normal)
                continue;
            const double nu_s = householder::reflection_vector(scaled.data(), m, vs.data());
            ASSERT_EQ(nu_s, std::ldexp(nu, p)) << "trial " << trial << ", 2^" << p;
            for (std::size_t i = 0; i < m; ++i)
                ASSERT_EQ(std::memcmp(&v[i], &vs[i], sizeof(double)), 0)
                    << "trial " << trial << ", 2^" << p << ", v(" << i << ")";
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
