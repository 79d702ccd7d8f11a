// What one solve works on, storage-neutral.
#pragma once

#include <cstddef>

#include "householder/matrix.h"
#include "householder/product.h"

namespace householder {

struct team;
namespace blocked {
struct workspace;
}
struct reflection_log;

// How a solve reduces A.  Both reflect the same columns onto multiples of
// e1; each has its own arithmetic, fixed down to the order of every sum.
enum class solve_method {
    explicit_matrix,  // each column's reflection applied as an explicit m x m matrix H (the default)
    blocked,          // panels of reflections, in compact WY form, applied by matrix products
};

// Where the non-zeros of a row of the trailing block may lie (structure.h).
struct row_extent {
    std::size_t begin;
    std::size_t end;
    bool negative_zero;
};

// Told the share of the sweep's work done, from 0 to 1, as it goes on.
struct progress_hook {
    void (*report)(void* context, double share) = nullptr;
    void* context = nullptr;
};

// What the sweep did, counted when someone asks (system_storage::counts).
struct sweep_counts {
    std::size_t full = 0;        // columns reflected with every term computed
    std::size_t structured = 0;  // columns reflected over the non-zeros of their vector
    std::size_t skipped = 0;     // columns with nothing but zeros below the diagonal
    double multiply_adds = 0;    // of the products H T that applied the reflections
};

// The reflection of column k as the holder of the column finds it, for
// everyone who applies it to columns of their own.  Its vector v is in
// system_storage::v, its non-zeros listed in system_storage::support.
struct column_reflection {
    bool skip = false;              // nothing but zeros below the diagonal
    double nu = 0;                  // the column becomes -nu e1
    bool v_finite = false;          // v is finite, its non-zeros the support
    std::size_t support_count = 0;  // with v_finite
    bool v_whole = false;           // v holds all m entries, else those of the support
    // The backward error, relative to nu, that the plus sign of the
    // reflection may leave in the column (column_error, accuracy.h); 0 when
    // skipped.
    double cancellation = 0;
};

// How the reflection of a column reaches whoever does not hold the column:
// share() is called for every column k, after the holder has found its
// reflection, by the holder (to send it) and by everyone else (to receive
// r, v and the support in the same places).  Null: every column is here.
struct reflection_exchange {
    void (*share)(void* context, std::size_t k, bool holder, column_reflection& r, double* v,
                  std::size_t* support) = nullptr;
    void* context = nullptr;
};

// The system of order n, or the columns of it that this process holds.
// A holds `width` columns: all n (the programs), or some of the columns of
// [A | b], ascending as `columns` lists them.  A has row length `width` in
// contiguous storage.  B holds the right-hand sides, `rhs` columns of n
// rows (one: the vector b), B(i, j) at b[i * b_stride + j]; null where
// this process holds none.  The vectors hold n entries each.
//
// H and T are needed by the reference loops alone, which form them as
// matrices: H packed with the row length m of the current column, and T
// with the number of columns after k that are held, plus one (m when all
// are).  Every other path generates H from v and packs T from A as it
// multiplies, and never touches them (they may be null).
struct system_storage {
    std::size_t n;
    std::size_t width;
    const std::size_t* columns;  // columns[j]: the column of [A | b] held as column j; null: j
    matrix_ref a, h, t;
    double* b;
    double* v;
    double* w;
    double* pack;          // a buffer for each member of the team, each
                           // pack_doubles(path, n) doubles (of n + rhs
                           // columns), pack_stride apart
    std::size_t pack_stride;
    row_extent* extent;       // n entries, scratch of the sweep
    std::size_t* candidates;  // n entries, scratch of the sweep
    std::size_t* support;     // n entries, scratch of the sweep
    kernel_path path;
    // A column is reflected over the non-zeros of its vector alone while that
    // does at most this share of the multiply-adds of the whole product
    // (sweep.h); 0 computes every term of every column.
    double structured_share;
    progress_hook progress;   // report null: nobody is told
    // The threads that share a column (team.h), or null: one thread.  A
    // column is shared once its product has at least shared_work
    // multiply-adds (sweep.h).
    team* crew;
    double shared_work;
    reflection_exchange exchange;
    sweep_counts* counts = nullptr;  // null: nobody counts
    std::size_t rhs = 1;             // columns of B
    std::size_t b_stride = 1;        // row length of B
    solve_method method = solve_method::explicit_matrix;
    // The blocked method's buffers (blocked/sweep.h); null for the other.
    blocked::workspace* blocked_work = nullptr;
    // Where the sweep notes what it did to each column (reflection_log.h);
    // null: nobody keeps it.  Only where every column is held.
    reflection_log* log = nullptr;
    // Once this is true (set by the progress hook, say), the sweep ends after
    // the column under way, leaving A and B part reduced; null: never.
    const bool* stop = nullptr;
    // n entries: each column's cancellation (column_reflection), written as
    // the sweep reaches the column, for what it may cost x (accuracy.h);
    // null: not kept.
    double* cancellations = nullptr;
};

// The first column held after column k: k + 1 when every column is held.
inline std::size_t first_after(const system_storage& s, std::size_t k)
{
    if (!s.columns)
        return k + 1 < s.width ? k + 1 : s.width;
    std::size_t lo = 0, hi = s.width;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (s.columns[mid] <= k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Whether column k is held: then as column first_after(s, k) - 1.
inline bool holds(const system_storage& s, std::size_t k, std::size_t after)
{
    return after > 0 && (s.columns ? s.columns[after - 1] == k : true);
}

// One more column of `kind` (a member of sweep_counts), whose products
// took `multiply_adds`, when someone counts.
inline void count_column(const system_storage& s, std::size_t sweep_counts::*kind,
                         double multiply_adds)
{
    if (s.counts) {
        ++(s.counts->*kind);
        s.counts->multiply_adds += multiply_adds;
    }
}

}  // namespace householder
