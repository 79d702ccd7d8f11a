/*
 * Sizes the blocked sweep's buffers, runs it, and undoes the scaling it applied. triangularise
 * either hands the system to the reference loops or surveys and scales A and B, then sweeps the
 * panels. It needs a workspace from allocate_workspace for the same n and path. leave_r and
 * solution_exponent read the exponents that triangularise stores in that workspace, so they belong
 * after it.
 */
#include "householder/blocked/sweep.h"

#include <algorithm>
#include <cmath>

#include "householder/allocation.h"
#include "householder/blocked/panel_loop.h"
#include "householder/blocked/products.h"
#include "householder/blocked/reference.h"

namespace householder::blocked {

namespace {

constexpr std::size_t PW = panel_width;

}  // namespace

reflector_set stored_panel(panel_store& store, std::size_t n, std::size_t k0)
{
    reflector_set p;
    p.k0 = k0;
    // A full panel_width of columns, or fewer for the last panel when fewer remain from k0.
    p.nb = std::min(PW, n - k0);
    p.columns = store.columns.get();
    p.tau = store.tau.get();
    p.t = store.t.get();
    p.chunk_starts = store.chunk_starts.get();
    return p;
}

void leave_r(const system_storage& s)
{
    const int e = s.blocked_work->a_exponent;
    for (std::size_t i = 0; i < s.n; ++i) {
        double* r = row_of(s.a, i, s.n);
        // Clears the reflectors below the diagonal; with e == 0 the rest of the row is left as the
        // sweep left it.
        std::fill(r, r + i, 0.0);
        if (e != 0)
            for (std::size_t c = i; c < s.n; ++c)
                r[c] = std::scalbn(r[c], e);
    }
}

int solution_exponent(const system_storage& s, std::size_t j)
{
    if (s.method != solve_method::blocked)
        return 0;
    // For example, b_exponents[j] = 3 and a_exponent = 1 give 2, so the column is multiplied by
    // 2^2.
    return s.blocked_work->b_exponents[j] - s.blocked_work->a_exponent;
}

bool allocate_workspace(workspace& w, std::size_t n, kernel_path path, unsigned members, std::size_t rhs,
                        storage_tally* tally)
{
    // At least one entry, so the array exists even with no right-hand sides.
    w.b_exponents = allocate_array<int>(std::max<std::size_t>(rhs, 1), tally);
    if (path == kernel_path::reference)
        return w.b_exponents != nullptr;
    if (!size_fits(n, PW))
        return false;
    bool held = w.b_exponents != nullptr;
    for (panel_store& store : w.panels) {
        store.columns = allocate_doubles(n * PW, tally);
        store.tau = allocate_doubles(PW, tally);
        store.t = allocate_doubles(PW * PW, tally);
        store.u = allocate_doubles(u_doubles(path, n, PW), tally);
        store.rows = allocate_array<std::size_t>(n, tally);
        store.chunk_starts = allocate_array<std::size_t>(n + 1, tally);
        // Failures are folded into held, so one false result covers every buffer.
        held = held && store.columns && store.tau && store.t && store.u && store.rows && store.chunk_starts;
    }
    w.g = allocate_doubles(PW * PW, tally);
    w.block_u = allocate_doubles(u_doubles(path, n, block_width), tally);
    // Rounded up to a multiple of 8 doubles, so each member's buffer starts 64 bytes after the
    // previous one.
    w.work_stride = (work_doubles(path, n) + 7) / 8 * 8;
    // When stride times members cannot be sized, work stays null and the final check returns
    // false.
    if (size_fits(w.work_stride, members * sizeof(double)))
        w.work = allocate_doubles(w.work_stride * members, tally);
    w.block_chunks = allocate_array<std::size_t>(n + 1, tally);
    if (members > 1)
        held = held && allocate_team_rows(w.team_rows, path, n, members, tally);
    return held && w.g && w.block_u && w.work && w.block_chunks;
}

void triangularise(const system_storage& s)
{
    const std::size_t n = s.n;
    workspace& w = *s.blocked_work;
    if (s.path == kernel_path::reference) {
        reference_triangularise(s.a, n, s.b, s.b_stride, s.b ? s.rhs : 0, &w.a_exponent, w.b_exponents.get());
        // The reference loops keep no extents, so each row is marked as spanning all n columns.
        for (std::size_t i = 0; i < n; ++i)
            s.extent[i] = {0, n, false};
        return;
    }
    const held_columns h{s.a, n, n, n, s.extent, s.b, s.b ? s.rhs : 0, s.b_stride};
    // The survey's result is what the scaling is chosen from, so both run before any panel.
    scale_held(h, w, survey_held(h, w));
    sweep_panels(h, nullptr, {s.path, s.crew, s.shared_work, &w, s.progress, s.counts, s.stop});
}

}  // namespace householder::blocked
