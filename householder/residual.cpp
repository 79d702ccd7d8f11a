/*
 * Measures in long double how well x solves A x = b, fetching each row through the caller's
 * callbacks. start_residual records max|x|, each row then adds its residual and |b(i)| (and, for
 * add_residual_row, its absolute row sum), and relative_residual forms the ratio.
 * row_sum_and_residual does the row sums and one column's residual in a single pass, two rows at a
 * time, giving the same bits as largest_row_sum followed by column_residual.
 */
#include "householder/residual.h"

#include <cmath>

namespace householder {

long double larger(long double a, long double b)
{
    // A NaN in b is returned; a NaN already in a stays, since b > a is false against it.
    return std::isnan(b) || b > a ? b : a;
}

residual_sums start_residual(const double* x, std::size_t n)
{
    residual_sums sums;
    for (std::size_t j = 0; j < n; ++j)
        sums.largest_x = larger(sums.largest_x, std::fabs(static_cast<long double>(x[j])));
    return sums;
}

long double absolute_sum(const double* row, std::size_t n)
{
    long double sum = 0;
    for (std::size_t j = 0; j < n; ++j)
        sum += std::fabs(static_cast<long double>(row[j]));
    return sum;
}

void add_residual_row(residual_sums& sums, const double* row, double b, const double* x,
                      std::size_t n)
{
    add_residual_only(sums, row, b, x, n);
    sums.largest_sum = larger(sums.largest_sum, absolute_sum(row, n));
}

void add_residual_only(residual_sums& sums, const double* row, double b, const double* x,
                       std::size_t n)
{
    // r starts at b, and each product is subtracted in long double with j ascending.
    long double r = b;
    for (std::size_t j = 0; j < n; ++j)
        r -= static_cast<long double>(row[j]) * x[j];
    sums.largest_r = larger(sums.largest_r, std::fabs(r));
    sums.largest_b = larger(sums.largest_b, std::fabs(static_cast<long double>(b)));
}

long double relative_residual(const residual_sums& sums)
{
    const long double scale = sums.largest_sum * sums.largest_x + sums.largest_b;
    // A zero numerator gives 0 even when the scale is 0 as well, avoiding 0 / 0.
    return sums.largest_r == 0 ? 0 : sums.largest_r / scale;
}

long double largest_row_sum(const row_source& a, std::size_t n, double* scratch)
{
    long double largest = 0;
    // One scratch serves every row, as each row is summed before the next is fetched.
    for (std::size_t i = 0; i < n; ++i)
        largest = larger(largest, absolute_sum(a.row(a.context, i, scratch), n));
    return largest;
}

long double column_residual(const row_source& a, std::size_t j, const double* x, std::size_t n,
                            long double largest_sum, double* scratch)
{
    residual_sums sums = start_residual(x, n);
    sums.largest_sum = largest_sum;
    for (std::size_t i = 0; i < n; ++i)
        add_residual_only(sums, a.row(a.context, i, scratch), a.b(a.context, i, j), x, n);
    return relative_residual(sums);
}

sum_and_residual row_sum_and_residual(const row_source& a, std::size_t j, const double* x, std::size_t n,
                                      double* scratch)
{
    residual_sums sums = start_residual(x, n);
    long double largest_sum = 0;
    std::size_t i = 0;
    // Four chains of dependent additions, which overlap where one alone
    // would wait for each addition in turn.
    for (; i + 2 <= n; i += 2) {
        const double* row0 = a.row(a.context, i, scratch);
        // The second row uses its own half of scratch so that row0 stays valid, hence 2n doubles.
        const double* row1 = a.row(a.context, i + 1, scratch + n);
        const double b0 = a.b(a.context, i, j), b1 = a.b(a.context, i + 1, j);
        long double sum0 = 0, sum1 = 0, r0 = b0, r1 = b1;
        // Every chain adds in l ascending with the same long double operations as
        // add_residual_only and absolute_sum, which is why the bits agree.
        for (std::size_t l = 0; l < n; ++l) {
            const long double a0 = row0[l], a1 = row1[l];
            r0 -= a0 * x[l];
            r1 -= a1 * x[l];
            sum0 += std::fabs(a0);
            sum1 += std::fabs(a1);
        }
        sums.largest_r = larger(sums.largest_r, std::fabs(r0));
        sums.largest_b = larger(sums.largest_b, std::fabs(static_cast<long double>(b0)));
        largest_sum = larger(largest_sum, sum0);
        sums.largest_r = larger(sums.largest_r, std::fabs(r1));
        sums.largest_b = larger(sums.largest_b, std::fabs(static_cast<long double>(b1)));
        largest_sum = larger(largest_sum, sum1);
    }
    // When n is odd, the last row goes through the single-row functions.
    if (i < n) {
        const double* row = a.row(a.context, i, scratch);
        add_residual_only(sums, row, a.b(a.context, i, j), x, n);
        largest_sum = larger(largest_sum, absolute_sum(row, n));
    }
    sums.largest_sum = largest_sum;
    return {largest_sum, relative_residual(sums)};
}

}  // namespace householder
