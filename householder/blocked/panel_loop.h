// The blocked sweep a panel at a time, wherever the columns of A lie: in
// one process that holds them all, or in each process of an MPI run its
// own.  The steps are written once here: a panel found and factored where
// it is held, applied to the columns held after it and to B, the next
// panel factored while the rest are updated (look-ahead) or, where that
// would leave the team idle, by the whole team after them, the columns
// dealt to the team in runs (too few for a run each: shared by rows), the
// progress told and the work counted.
// What differs from one caller to another is where each panel is held and
// how a panel reaches a worker that does not hold it: the placement.
#pragma once

#include <cstddef>

#include "householder/blocked/sweep.h"
#include "householder/system.h"
#include "householder/team.h"

namespace householder::blocked {

// This worker's columns of the system: A's rows (row i at row_of(a, i,
// width)), of which `width` columns are held, with their extents, and B
// where it is held here.
struct held_columns {
    matrix_ref a;
    std::size_t rows = 0;     // the rows of A
    std::size_t columns = 0;  // the columns of A, held here or not
    std::size_t width = 0;    // the columns held here
    row_extent* extent = nullptr;
    double* b = nullptr;      // n x rhs, B(i, j) at b[i * b_stride + j]; null: not held here
    std::size_t rhs = 0, b_stride = 0;
    // The rows held here: those of the chunks (definition.h) k with k mod
    // row_parts == row_part; the others are not to be read (nor B's).
    unsigned row_parts = 1, row_part = 0;
};

// Whether row i is held here.
inline bool holds_row(const held_columns& h, std::size_t i)
{
    return h.row_parts == 1 || chunk_of(i) % h.row_parts == h.row_part;
}

// Where each panel is held and how it reaches whoever does not hold it.
// Null (where a placement is asked for): every column held here, column k
// as column k.
struct placement {
    // Whether this worker holds panel k0, and then its first column here.
    bool (*holds)(void* context, std::size_t k0, std::size_t& j0);
    // The first column held here at or after column k (width: none).
    std::size_t (*first_held)(void* context, std::size_t k);
    // Store s is about to be written again: what was sent from it, or
    // received into it, is to be done with first.
    void (*reuse)(void* context, int s);
    // Panel p, just factored here into store s, sent to the others.
    void (*send)(void* context, const reflector_set& p, int s);
    // Panel k0 from whoever holds it, into store s of w, with U packed
    // for the products.
    reflector_set (*receive)(void* context, std::size_t k0, workspace& w, int s);
    // Now and then on member 0 while it applies a panel, so that what was
    // sent goes on.
    void (*poll)(void* context);
    void* context;
    // Where the rows are shared with other workers (row_parts > 1), who
    // hold the same columns: the three steps that need every row, taken by
    // those workers together, in the same order on each; null where every
    // row is here.  Panel k0, held here from column j0, factored into store
    // s and sent;
    reflector_set (*factor)(void* context, const held_columns& h, std::size_t k0, std::size_t j0, workspace& w,
                            int s) = nullptr;
    // one past the last column from `from` on that p's rows reach
    // (row_extents.h: reached_end), the extents of the rows held here grown
    // to it;
    std::size_t (*reach)(void* context, const held_columns& h, const reflector_set& p, std::size_t from) = nullptr;
    // set p applied to `cols` columns of c over its rows (apply_set.h), each
    // worker writing its own rows; the team does not share it.
    void (*apply)(void* context, const reflector_set& p, const double* u, const view& c, std::size_t cols,
                  double* work) = nullptr;
};

// What the loop is told besides the columns: the kernel path, the team and
// the products worth sharing with it (sweep.h: shared_work), the method's
// buffers, the progress hook, the counts and the request to stop.
struct loop_settings {
    kernel_path path;
    team* crew;
    double shared_work;
    workspace* w;
    progress_hook progress;
    sweep_counts* counts;
    const bool* stop;  // null: never
};

// The largest finite magnitude in the held columns of A, the rows'
// extents taken on the way where nobody surveyed the rows as they arrived
// (w.rows_surveyed).
double survey_held(const held_columns& h, workspace& w);

// The held columns of A scaled by 2^-a, a = scale_exponent(largest of A,
// the rows: the order of a square system), and B's columns each by its
// own power (definition.h); the exponents into w.
void scale_held(const held_columns& h, workspace& w, double largest);

// Every panel in turn, from the first, until the last or a stop.
void sweep_panels(const held_columns& h, const placement* place, const loop_settings& with);

}  // namespace householder::blocked
