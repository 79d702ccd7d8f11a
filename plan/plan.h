// One solve, from the storage of A on, whoever solves: the programs, each
// process of hsolve_mpi, the library's calls and its factorisation.
//
// A plan is settled once (the order, the right-hand sides, the method, the
// kernel path and how many threads share the sweep, what is recorded);
// it then obtains every buffer but A's storage (and B's, where the caller
// keeps B) and starts the team, before the first coefficient is read or
// written, so that a solve that cannot have them changes nothing.  After
// the sweep, one process's or many's, the plan finishes the reduction
// (finish.h): R's diagonal as R is, the degeneracy, the condition
// estimate; then solves each column and says what its digits are worth.
//
// What stays with each caller is its own: reading and the storage (the
// programs), placement and exchange (hsolve_mpi), copying in and out and
// the residual (the library), the handle (the factorisation).
#pragma once

#include <cstddef>
#include <limits>
#include <memory>

#include "householder/blocked/sweep.h"
#include "householder/reflection_log.h"
#include "householder/system.h"
#include "householder/team.h"
#include "plan/record.h"

namespace plan {

// What a solve is, as its caller asks for it.
struct request {
    std::size_t n = 0;    // the order
    std::size_t rhs = 1;  // columns of B reflected with A by the sweep; 0: none
    householder::solve_method method = householder::solve_method::explicit_matrix;
    unsigned threads = 1;  // asked for; at most usable ones start (cap_threads)
    // The condition estimate, and with it the accuracy, is wanted.
    bool estimate = true;
    // The plan holds B (n x rhs, row length rhs); otherwise the caller
    // gives it to storage().
    bool holds_b = true;
    // The plan holds A (n x n, row length n: a copy, or the factorisation's
    // R); or, with a_base, A is the caller's, rows a_ld doubles apart, and
    // the plan holds the table of its rows; otherwise the caller gives A
    // to storage().
    bool holds_a = false;
    double* a_base = nullptr;
    std::size_t a_ld = 0;
    // After solve(), A is left as R (the blocked method's scaling undone,
    // exact zeros below the diagonal), as the default method leaves it.
    bool leave_r = false;
    // solve() measures each column's residual (a row of scratch).
    bool residual = false;
    // The sweep keeps what applies Q' to later right-hand sides: the
    // default method's log of every column, the blocked method's panels.
    bool keep = false;
    // No more threads start than the process has cores (a call of the
    // library); the programs start as many as a person asked for.
    bool cap_threads = false;
};

// What the sweep keeps for later right-hand sides (request::keep).
struct kept_sweep {
    std::unique_ptr<householder::logged_step[]> steps;
    std::unique_ptr<double[]> v;
    householder::reflection_log log{};
    householder::blocked::panel_log panels;
};

struct solve_plan {
    request asked;
    householder::kernel_path path = householder::kernel_path::portable;
    unsigned members = 1;  // threads that share the sweep

    // The sweep's vectors (system.h): B where the plan holds it, v and w,
    // a packing buffer for each member (pack_stride apart), the rows'
    // extents and the scratch of index sets, each column's cancellation;
    // for the blocked method its buffers, and what it scaled A and B by.
    std::unique_ptr<double[]> b, v, w, pack, cancellations;
    std::size_t pack_stride = 0;
    std::unique_ptr<householder::row_extent[]> extent;
    std::unique_ptr<std::size_t[]> candidates, support;
    householder::blocked::workspace blocked;
    // A where the plan holds it, or the table of the caller's rows.
    std::unique_ptr<double[]> a;
    std::unique_ptr<double*[]> a_rows;
    // One column of X, the condition estimate's work, two rows for the
    // residual.
    std::unique_ptr<double[]> x, work, row;
    std::unique_ptr<std::size_t[]> ends;
    kept_sweep kept;
    householder::team crew;
    // The bytes obtain() asked for, whether or not it had them.
    long double bytes = 0;

    // Filled in as the solve goes: the sweep, the diagonal, the estimate,
    // and for each column solved the cancellations' cost (the worst).
    solve_record record;
    // |R(i,i)| as the sweep holds R (the blocked method's scaling): what
    // the estimate and the cancellations' cost read R with.
    double held_largest = 0, held_smallest = 0;
    // After solve() with a residual: the worst column's (NaN: none).
    double residual = std::numeric_limits<double>::quiet_NaN();
    // Whether the rows of A were looked at as they were filled
    // (look_at_row), and all of them finite so far.
    bool rows_looked_at = false, rows_finite = true;
};

// Settles the plan for `asked` on this CPU: the kernel path and how many
// threads share the sweep.
void settle(solve_plan& p, const request& asked);

// Obtains the plan's buffers and starts its team; `bytes` is then what was
// asked for, whether or not it was had.
enum class obtained { all, no_storage, no_threads };
obtained obtain(solve_plan& p);

// The sweep's view of the system whose A is the plan's or `a` (row length
// n), and whose B, n x rhs, is the plan's own or `b` (B(i, j) at b[i *
// b_stride + j]).
householder::system_storage storage(solve_plan& p, householder::matrix_ref a = {nullptr, nullptr},
                                    householder::progress_hook progress = {},
                                    double* b = nullptr, std::size_t b_stride = 0);

// Whoever fills A may look at each row while it is in the cache, rather
// than have the sweep read A again for it: row i (n entries) checked for
// inf and NaN and, for the blocked method, surveyed (blocked::row_survey);
// every row once, i ascending.  Then rows_looked_at() with the system's
// storage, which checks B and tells the sweep.
void look_at_row(solve_plan& p, std::size_t i, const double* row);
void look_at_rows(solve_plan& p, const householder::system_storage& s);  // every row of s's A
void rows_looked_at(solve_plan& p, const householder::system_storage& s);

// The sweep of s, by the plan's method, recorded; s.stop ends it early.
void sweep(solve_plan& p, const householder::system_storage& s);

// Whether the columns of A and B that s holds are all finite (the record
// keeps it for the whole system: record.system_finite).
bool finite_system(const householder::system_storage& s);

// What a sweep did, into the record: its counts, its time and the threads
// that shared it (a sweep of many processes records its own).
void record_sweep(solve_record& record, const householder::sweep_counts& counts, double seconds,
                  unsigned threads);

// What the sweep keeps when asked: where it was noted (null: nowhere).
householder::reflection_log* kept_log(solve_plan& p);

// The power of two that the sweep scaled A by (2^-a_exponent; 0 but for
// the blocked method near the top of the range), and column j of B.
int a_exponent(const solve_plan& p);
int b_exponent(const solve_plan& p, std::size_t j);

}  // namespace plan
