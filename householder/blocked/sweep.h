// The blocked sweep: the columns of A reduced a panel at a time, each
// panel's reflections applied to the columns after it and to B by matrix
// products (reflector_set.h, apply_set.h), shared among the team by columns.
// A panel's rows, and the columns after it that they reach, are found from
// the rows' extents (row_extents.h), so a banded system costs its band.
#pragma once

#include <cstddef>
#include <memory>

#include "householder/allocation.h"
#include "householder/blocked/kept_panels.h"
#include "householder/blocked/row_extents.h"
#include "householder/blocked/team_rows.h"
#include "householder/system.h"

namespace householder::blocked {

// What a panel is factored into and applied from: its copy P, its rows and
// their chunks, tau, T and U packed.  The sweep keeps two, so that the next
// panel can be factored while the columns after it are still being updated
// from the one before.
struct panel_store {
    std::unique_ptr<double[]> columns, tau, t, u;
    std::unique_ptr<std::size_t[]> rows, chunk_starts;
};

// Panel k0 of a system of order n as it lives in `store`: its columns and
// the store's buffers.  The rows it reaches, and their chunks, are for the
// caller to find (or to receive) into store.rows and store.chunk_starts.
reflector_set stored_panel(panel_store& store, std::size_t n, std::size_t k0);

// The buffers of a blocked sweep of order n on `members` threads: two
// panels' stores, G and a block's U packed (for factoring one panel at a
// time), each member's buffer, and the team's for factoring together.
struct workspace {
    panel_store panels[2];
    std::unique_ptr<double[]> g, block_u, work;
    std::size_t work_stride = 0;
    std::unique_ptr<std::size_t[]> block_chunks;
    // The team's buffers for factoring a panel together (more than one
    // member).
    team_row_buffers team_rows;
    // Whoever fills A may survey each row as it goes, while the row is in
    // the cache (row_survey), and say so here, with the largest finite
    // magnitude in A; otherwise the sweep reads A once for them.
    bool rows_surveyed = false;
    double largest = 0;
    // What the sweep scaled A and each column of B by: 2^-a_exponent and
    // 2^-b_exponents[j] (definition.h: scale_exponent), so that column j of
    // the solution is that of the scaled system times 2^(b_exponents[j] -
    // a_exponent).
    int a_exponent = 0;
    std::unique_ptr<int[]> b_exponents;
    // Where the sweep keeps each panel for later right-hand sides
    // (kept_panels.h); null: nowhere.
    panel_log* log = nullptr;
};

// For a sweep of order n with `rhs` right-hand sides.
bool allocate_workspace(workspace& w, std::size_t n, kernel_path path, unsigned members,
                        std::size_t rhs = 1, storage_tally* tally = nullptr);

// A reduced by the blocked sweep of s as the default method leaves it: R
// on and above the diagonal, its scaling undone (to inf where R cannot be
// held), and exact zeros below it in place of the reflectors.
void leave_r(const system_storage& s);

// The power of two that column j of the solution of s, as back
// substitution gives it from the reduced system, is to be multiplied by:
// 0 but for the blocked method's scaling.
int solution_exponent(const system_storage& s, std::size_t j);

// Reduces the system in s, whose method is blocked and whose blocked_work
// is allocated for it; with the reference path, by the reference loops
// (reference.h).  Once *s.stop is true, it ends after the panel under way.
void triangularise(const system_storage& s);

}  // namespace householder::blocked
