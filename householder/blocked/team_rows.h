// The team sharing a set's rows: P's rows, or A's rows under a set, dealt
// among the members by chunks (apply_shared.h: row_holder), each member
// reading and writing its own, the chunks' sums passed through memory the
// members share, a meeting of the team for each gather.  Every bit is that
// of one thread: every sum over rows is formed a chunk at a time by the
// chunk's holder and put together in chunk order.
//
// It pays where sharing the columns leaves a member idle: a panel's
// factoring, which otherwise stands alone on the path where few columns
// are left to update while one member factors the next panel (a narrow A,
// the last panels of any sweep), and a set applied to fewer columns than
// make a run for each member (column_deal.h).
#pragma once

#include <cstddef>
#include <memory>

#include "householder/allocation.h"
#include "householder/blocked/reflector_set.h"
#include "householder/matrix.h"
#include "householder/product.h"
#include "householder/team.h"

namespace householder::blocked {

// The buffers of a team of `members` sharing sets of up to `order` rows:
// each member's own (its sums and what it gathers, U over its rows, a
// column, its tau, T and G, its rows and chunks) and the two areas the
// gathers pass through.
struct team_row_buffers {
    unsigned members = 0;
    std::size_t order = 0;
    std::size_t partials = 0, gathered = 0, up = 0, column = 0, doubles_each = 0, indices_each = 0, area = 0;
    std::unique_ptr<double[]> doubles, areas;
    std::unique_ptr<std::size_t[]> indices;
};

// For `members` > 1; false where the buffers cannot be had.
bool allocate_team_rows(team_row_buffers& f, kernel_path path, std::size_t order, unsigned members,
                        storage_tally* tally = nullptr);

// What the team takes besides the set: where the columns lie in A (row
// S[q] at row_of(a, S[q], width) + j0), U's store and a block's, and the
// members' buffers (work + member * work_stride).
struct team_panel {
    team* crew;
    kernel_path path;
    matrix_ref a;
    std::size_t width, j0;
    double* u;
    double* block_u;
    double* work;
    std::size_t work_stride;
    team_row_buffers* f;
};

// Panel p, whose rows and chunks are found and P not yet filled, factored
// as factor_panel factors it (P filled from A and, where it reflects
// something, written back; U packed both ways in t.u), by every member of
// t.crew.
void factor_in_team(reflector_set& p, const team_panel& t);

// Set p (U packed in t.u) applied to `cols` columns of A from column t.j0,
// and to the `rhs` columns of B (B(i, j) at b[i * b_stride + j]; none where
// b is null), over its rows, by every member of t.crew, each its own rows
// (apply_shared.h), rows_shared_columns at a time: apply_set's bits.
void apply_in_team(const reflector_set& p, const team_panel& t, std::size_t cols, double* b, std::size_t b_stride,
                   std::size_t rhs);

}  // namespace householder::blocked
