/*
 * Applies the steps that reflection_log recorded to a B that arrives after the sweep. replay_steps
 * walks the logged columns in order and asks the gate before each one. A column logged as
 * structured takes that path only while `tracking` says this B is finite: v's non-zeros are
 * gathered into work.support and work.vr, and only those rows are reflected. Otherwise every term
 * is computed over all m rows.
 */
#include "householder/replay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "householder/range.h"

namespace householder {

namespace {

// Whether B(first .. last-1 through rows, every column) is finite.
bool rows_finite(const double* b, std::size_t rhs, std::size_t stride, std::size_t k, index_set rows)
{
    // Stops at the first non-finite entry found.
    for (std::size_t p = 0; p < rows.count; ++p) {
        const double* bi = b + (k + rows[p]) * stride;
        for (std::size_t j = 0; j < rhs; ++j)
            if (!std::isfinite(bi[j]))
                return false;
    }
    return true;
}

}  // namespace

std::size_t replay_pack_doubles(kernel_path path, std::size_t n, std::size_t rhs)
{
    // A single pack buffer serves every column, so it is sized for the larger of n and rhs.
    return pack_doubles(path, std::max(n, rhs));
}

bool replay_steps(const reflection_log& log, std::size_t n, kernel_path path, double* b,
                  std::size_t rhs, std::size_t stride, const replay_work& work, replay_gate gate)
{
    // The sweep's survey: B finite, as far as the structured path goes.
    bool tracking = rows_finite(b, rhs, stride, 0, n);
    for (std::size_t k = 0; k < log.columns; ++k) {
        if (gate.go_on && !gate.go_on(gate.context, k))
            return false;
        const logged_step step = log.steps[k];
        if (step == logged_step::skipped)
            continue;
        const std::size_t m = n - k;
        const double* v = log.v + log_offset(n, k);
        const view bk{{nullptr, b}, stride, k, 0};
        const double limit = overflow_limit(m);
        // tracking can only go from true to false: it is retested here and after a structured
        // step, both only while it is true.
        if (step == logged_step::structured_checked && tracking)
            tracking = rows_finite(b, rhs, stride, k, m);
        if (step != logged_step::dense && tracking) {
            // v's non-zeros, and the rows off them cleared of -0.0.
            std::size_t count = 0;
            for (std::size_t l = 0; l < m; ++l) {
                if (v[l] != 0.0) {
                    work.support[count] = l;
                    work.vr[count++] = v[l];
                } else {
                    double* bl = b + (k + l) * stride;
                    for (std::size_t j = 0; j < rhs; ++j)
                        if (bl[j] == 0.0)
                            bl[j] = 0.0;
                }
            }
            const index_set rows(work.support, count);
            reflect_columns(path, rows, rhs, bk, work.vr, limit, work.pack);
            // As in the sweep, finiteness is retested after a structured step, over the rows it
            // touched.
            tracking = rows_finite(b, rhs, stride, k, rows);
            continue;
        }
        // Where v is not finite, the limit passed is infinite, in keeping with the rule that the
        // plain arithmetic stands when H is not finite.
        reflect_columns(path, m, rhs, bk, v, reflection_finite(v, m) ? limit : std::numeric_limits<double>::infinity(),
                        work.pack);
    }
    return true;
}

}  // namespace householder
