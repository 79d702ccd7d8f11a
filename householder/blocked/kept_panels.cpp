#include "householder/blocked/kept_panels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "householder/blocked/definition.h"
#include "householder/blocked/products.h"
#include "householder/allocation.h"

namespace householder::blocked {

bool allocate_panel_log(panel_log& log, std::size_t n, storage_tally* tally)
{
    return allocate_panel_log(log, n, n, tally);
}

bool allocate_panel_log(panel_log& log, std::size_t m, std::size_t n, storage_tally* tally)
{
    const std::size_t panels = (n + panel_width - 1) / panel_width;
    log.n = m;
    log.width = n;
    log.panels = 0;
    log.rows_used = 0;
    if (!size_fits(panels, m) || !size_fits(panels, panel_width * panel_width))
        return false;
    log.records = allocate_array<panel_record>(panels, tally);
    log.rows = allocate_array<std::size_t>(panels * m, tally);
    log.tau = allocate_doubles(panels * panel_width, tally);
    log.t = allocate_doubles(panels * panel_width * panel_width, tally);
    return log.records && log.rows && log.tau && log.t;
}

void keep_panel(panel_log& log, const reflector_set& p)
{
    const std::size_t i = log.panels++;
    const std::size_t count = p.rows.count;
    log.records[i] = {p.k0, p.nb, log.rows_used, count, p.applies, p.finite, p.limit};
    for (std::size_t q = 0; q < count; ++q)
        log.rows[log.rows_used + q] = p.rows[q];
    log.rows_used += count;
    std::copy_n(p.tau, p.nb, log.tau.get() + i * panel_width);
    for (std::size_t l = 0; l < p.nb; ++l)
        std::copy_n(p.t + l * p.t_stride, p.nb, log.t.get() + (i * panel_width + l) * panel_width);
}

bool allocate_later_work(later_work& w, kernel_path path, std::size_t n, storage_tally* tally)
{
    if (!size_fits(n, panel_width))
        return false;
    w.columns = allocate_doubles(n * panel_width, tally);
    w.u = allocate_doubles(u_doubles(path, n, panel_width), tally);
    w.work = allocate_doubles(work_doubles(path, n), tally);
    w.chunk_starts = allocate_array<std::size_t>(n + 1, tally);
    return w.columns && w.u && w.work && w.chunk_starts;
}

namespace {

// Up to this many columns at once, a panel is applied to each straight from
// A's rows: packing its U would cost as much again.
constexpr std::size_t direct_columns = 2;

}  // namespace

void apply_kept(kernel_path path, const panel_log& log, matrix_ref a, double* b, std::size_t ld,
                std::size_t cols, const later_work& w)
{
    for (std::size_t i = 0; i < log.panels; ++i) {
        const panel_record& r = log.records[i];
        if (!r.applies)
            continue;
        // The panel as a set, packed once when some column needs it.
        reflector_set p;
        bool packed = false;
        const auto by_set = [&](double* c, std::size_t k) {
            if (!packed) {
                p.k0 = r.k0;
                p.nb = r.nb;
                p.rows = index_set(log.rows.get() + r.first, r.count);
                p.columns = w.columns.get();
                p.tau = log.tau.get() + i * panel_width;
                p.t = log.t.get() + i * panel_width * panel_width;
                p.applies = true;
                p.finite = r.finite;
                p.limit = r.limit;
                p.chunk_starts = w.chunk_starts.get();
                p.chunks = chunk_boundaries(p.rows, w.chunk_starts.get());
                for (std::size_t q = 0; q < r.count; ++q)
                    std::memcpy(p.columns + q * panel_width, row_of(a, p.rows[q], log.width) + r.k0,
                                r.nb * sizeof(double));
                pack_reflectors(path, p, w.u.get());
                packed = true;
            }
            apply_set(path, p, w.u.get(), view{{nullptr, c}, ld, 0, 0}, p.rows, k, w.work.get());
        };
        // A column or two straight from A's rows, where the panel's U and
        // T are finite (a column's result depends on that column, U and T
        // alone, so a column the direct product gives back is applied as
        // the set apart from the others).
        if (r.finite && cols <= direct_columns) {
            double sums[3 * panel_width];
            for (std::size_t j = 0; j < cols; ++j)
                if (!apply_to_column(path, index_set(log.rows.get() + r.first, r.count), r.k0, r.nb,
                                     log.t.get() + i * panel_width * panel_width, panel_width, a, log.width,
                                     b + j, ld, w.columns.get(), sums))
                    by_set(b + j, 1);
        } else {
            by_set(b, cols);
        }
    }
}

}  // namespace householder::blocked
