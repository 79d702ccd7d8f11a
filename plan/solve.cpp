#include "plan/solve.h"

#include "householder/blocked/sweep.h"
#include "householder/triangle.h"
#include "plan/finish.h"

namespace plan {

namespace {

// R as the default method leaves it, once back substitution has done with
// the blocked method's reduced A.
void leave_r(const solve_plan& p, const householder::system_storage& s)
{
    if (p.asked.leave_r && p.asked.method == householder::solve_method::blocked)
        householder::blocked::leave_r(s);
}

}  // namespace

outcome solve(solve_plan& p, const householder::system_storage& s, const householder::row_source* original)
{
    sweep(p, s);
    // A stop asked for once every column was reduced (at the sweep's last
    // report) leaves nothing to skip: the solve goes on to its end.
    const solve_record& r0 = p.record;
    if (s.stop && *s.stop && r0.full + r0.structured + r0.skipped < p.asked.n)
        return outcome::stopped;
    const householder::triangle_rows r = householder::held_triangle(s);
    if (finish(p, r)) {
        leave_r(p, s);
        return outcome::degenerate;
    }
    const std::size_t n = p.asked.n;
    long double residual = 0, largest_sum = 0;
    double* x = p.x.get();
    // Column j of X over column j of B, once it has been used.  The
    // largest row sum of |A| is found in the first column's pass over A.
    for (std::size_t j = 0; j < s.rhs; ++j) {
        solve_column(p, r, s.b + j, s.b_stride, j, x);
        if (original && j == 0) {
            const householder::sum_and_residual first = householder::row_sum_and_residual(*original, 0, x, n, p.row.get());
            largest_sum = first.largest_sum;
            residual = householder::larger(residual, first.residual);
        } else if (original) {
            residual = householder::larger(
                residual, householder::column_residual(*original, j, x, n, largest_sum, p.row.get()));
        }
        for (std::size_t i = 0; i < n; ++i)
            s.b[i * s.b_stride + j] = x[i];
    }
    if (original)
        p.residual = static_cast<double>(residual);
    leave_r(p, s);
    return outcome::solved;
}

}  // namespace plan
