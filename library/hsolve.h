/* libhsolve: square linear systems A X = B solved by Householder
 * reflections, with exactly the arithmetic of the programs hsolve_rows and
 * hsolve_flat for each method, so that x has the same bits as the solution
 * those programs write with --digits=17 (with the same --method), for any
 * number of threads.
 *
 * Matrices are row-major with a leading dimension: entry (i, j) of A is
 * a[i * lda + j], with lda >= n; B and X have nrhs columns, entry (i, j) at
 * b[i * ldb + j] and x[i * ldx + j], with ldb, ldx >= nrhs.  One right-hand
 * side is a column of n entries with ldb = 1.  Each column of X has exactly
 * the bits of solving with that column of B alone.  The calls that take
 * hsolve_settings also take column-major matrices (settings.layout), with
 * the same bits.  Every pointer to doubles (a, b, x) must be aligned as a
 * double requires, alignof(double) (8 bytes on x86-64), as every double*
 * that C and C++ make is; a pointer into a byte buffer at another offset is
 * no valid double* and must not be given.
 *
 * The method: column k of A (k = 0 .. n-1) is reflected by a Householder
 * reflection H = I - 2 v v^T, H being applied to the trailing block and to
 * B; a column with nothing but exact zeros below the diagonal is left as
 * it is.  The reduced matrix R is then tested for an exact zero on its
 * diagonal (the system is degenerate; no tolerance), and R X = Q^T B is
 * solved by back substitution.  Each method fixes the order of every sum:
 *   HSOLVE_METHOD_EXPLICIT (the default) reflects column k onto -nu e1 and
 *     applies H as an explicit matrix, by the product H T, each entry of H
 *     made from v as a formed H would hold it; no multiply-add is fused.
 *   HSOLVE_METHOD_BLOCKED chooses the sign of each reflection against
 *     cancellation and applies the reflections of a panel of 128 columns
 *     together, in compact form, by matrix products, which fuse each
 *     multiply with its add (every other operation is rounded on its own).
 * Whether R has an exact zero on its diagonal is a matter of rounding for
 * a matrix that is singular only in exact arithmetic, and so of the method:
 * one may find such a system degenerate where the other solves it with a
 * condition estimate near 1e16 (doc/library.md).
 *
 * Usable from C and C++.  Thread-safe: calls share nothing.
 */
#ifndef HSOLVE_H
#define HSOLVE_H

#include <stddef.h>

#define HSOLVE_VERSION_MAJOR 1
#define HSOLVE_VERSION_MINOR 3
#define HSOLVE_VERSION_PATCH 0

#if defined(_WIN32)
#define HSOLVE_API
#else
#define HSOLVE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum hsolve_status {
    HSOLVE_SOLVED = 0,           /* X holds the solution */
    HSOLVE_DEGENERATE = 1,       /* R(i,i) == 0 for some i (the report says which): no X */
    HSOLVE_NO_MEMORY = 2,        /* the storage of the solve, or its threads, could not be had */
    HSOLVE_INVALID_ARGUMENT = 3, /* a null pointer, n or nrhs of 0, a leading dimension too small,
                                    settings or a summary that this library cannot read */
    HSOLVE_CANCELLED = 4,        /* the progress callback asked to stop (1.2 calls only) */
    HSOLVE_NOT_SQUARE = 5        /* 1.3, hsolve_lstsq only: the explicit method asked for with m != n */
} hsolve_status;

/* What a 1.1 call may ask for besides the system.  All zeros (or a null
 * pointer) asks for nothing: one thread, nobody told the progress.  The
 * calls of 1.2 take hsolve_settings instead, which can grow. */
typedef struct hsolve_options {
    /* Threads that share the reduction (0 or 1: the calling thread alone).
     * A system too small to pay for them runs on fewer; the solution is the
     * same for every count. */
    unsigned threads;
    /* Called on the calling thread as the reduction goes on, with the share
     * of its work done, from 0 to 1, rising; null: nobody is told.  It must
     * return normally (no exception, no longjmp). */
    void (*progress)(void *context, double share);
    void *context;
} hsolve_options;

/* What the solve did: filled in when a report is asked for and the status
 * is HSOLVE_SOLVED or HSOLVE_DEGENERATE. */
typedef struct hsolve_report {
    size_t order;           /* n */
    size_t rhs;             /* nrhs */
    size_t reflected;       /* columns reflected with every term computed */
    size_t structured;      /* columns reflected over the non-zeros of their vector alone */
    size_t skipped;         /* columns with nothing but zeros below the diagonal */
    double multiply_adds;   /* of the products that applied the reflections */
    unsigned threads;       /* threads that shared the reduction */
    double sweep_seconds;   /* the reduction */
    double seconds;         /* the whole call */
    size_t first_zero;      /* the first i (from 0) with R(i,i) == 0; n when there is none */
    double largest_diagonal;   /* max |R(i,i)| (NaN when some R(i,i) is NaN) */
    double smallest_diagonal;  /* min |R(i,i)| */
    /* largest / smallest: a lower bound of the condition number of A (in
     * the 2-norm), as R = Q^T A with Q orthogonal. */
    double condition_bound;
    /* An estimate of that condition number, from R by Golub-Kahan
     * bidiagonalization (doc/running.md):
     * at least condition_bound and at most the condition number, as the
     * report of the programs gives it (+inf beyond the range of doubles);
     * NaN when not estimated: for a degenerate system, or an R that holds
     * inf or NaN. */
    double condition_estimate;
    /* The largest over the columns of B of
     *   max|b - A x| / (max row sum |A| max|x| + max|b|),
     * every product and sum in long double, with the solver's x; NaN when
     * not computed: for a degenerate system, and for the in-place variant,
     * whose A and B are gone. */
    double relative_residual;
} hsolve_report;

/* Solves A X = B for X, n x n A and n x nrhs B; a and b are not modified,
 * x receives X.  x must not overlap a or b.  options and report may be
 * null.  On any status other than HSOLVE_SOLVED, x is left as it was; on
 * HSOLVE_INVALID_ARGUMENT and HSOLVE_NO_MEMORY so is the report. */
HSOLVE_API hsolve_status hsolve_solve(size_t n, size_t nrhs, const double *a, size_t lda,
                                      const double *b, size_t ldb, double *x, size_t ldx,
                                      const hsolve_options *options, hsolve_report *report);

/* The same on the caller's arrays, as the working storage: a becomes R (the
 * reduced upper-triangular matrix, exact zeros below the diagonal) and b
 * becomes X, so that a large system needs no second copy of A.  Entries
 * beyond column n of a row (lda > n) or beyond column nrhs (ldb > nrhs) are
 * not touched.  On HSOLVE_DEGENERATE, a holds R and the contents of b are
 * unspecified; on HSOLVE_INVALID_ARGUMENT and HSOLVE_NO_MEMORY, neither is
 * touched. */
HSOLVE_API hsolve_status hsolve_solve_in_place(size_t n, size_t nrhs, double *a, size_t lda,
                                               double *b, size_t ldb,
                                               const hsolve_options *options,
                                               hsolve_report *report);

/* ---- 1.2: settings and summaries that can grow, column-major matrices,
 * cancellation, the method, and a factorisation that can be kept. ---- */

/* How a solve reduces A.  Each has its own arithmetic, fixed to the bit. */
typedef enum hsolve_method {
    HSOLVE_METHOD_EXPLICIT = 0, /* each column's reflection applied as an explicit matrix, as the programs do */
    HSOLVE_METHOD_BLOCKED = 1   /* panels of reflections applied by matrix products, the sign chosen
                                   against cancellation: O(n^3), backward stable (doc/library.md) */
} hsolve_method;

/* How A, B and X lie in memory. */
typedef enum hsolve_layout {
    HSOLVE_ROW_MAJOR = 0,   /* (i, j) at [i * ld + j], ld >= the columns, as above */
    HSOLVE_COLUMN_MAJOR = 1 /* (i, j) at [i + j * ld], ld >= n (Fortran, LAPACK, Eigen's default) */
} hsolve_layout;

/* What a 1.2 call may ask for besides the system.  Initialise it with
 * HSOLVE_SETTINGS_INIT, then set what you need: `size` tells the library
 * which fields the program was compiled with, so that later versions can
 * add fields at the end without breaking programs built against this
 * header.  A null pointer asks for the defaults. */
typedef struct hsolve_settings {
    size_t size;          /* sizeof(hsolve_settings), as HSOLVE_SETTINGS_INIT sets it */
    /* Threads that share the reduction: 0 for one per core the process may
     * run on (its CPU affinity); the default is 1, the calling thread
     * alone.  No call starts more than that many cores' worth, nor more
     * than it has work for: a system too small to pay for them runs on
     * fewer.  The solution is the same for every count. */
    unsigned threads;
    hsolve_layout layout; /* of A, B and X; default HSOLVE_ROW_MAJOR */
    hsolve_method method; /* default HSOLVE_METHOD_EXPLICIT */
    /* Called on the calling thread as the work goes on, with the share done,
     * from 0 to 1, rising; null: nobody is told.  Returning non-zero stops
     * the call at the next point where work is left to skip (between two
     * column steps, two panels, two groups of later right-hand sides),
     * with HSOLVE_CANCELLED; a call whose work is all done when it asks
     * (at its last report, share 1) returns its result as if it had not
     * asked.  It is not called again after it asked.  It must return
     * normally (no exception, no longjmp). */
    int (*progress)(void *context, double share);
    void *context;
} hsolve_settings;

#define HSOLVE_SETTINGS_INIT \
    { sizeof(hsolve_settings), 1u, HSOLVE_ROW_MAJOR, HSOLVE_METHOD_EXPLICIT, NULL, NULL }

/* What a 1.2 call did.  Set `size` (HSOLVE_SUMMARY_INIT does) before the
 * call: the library fills in the fields that fit in it and no others. */
typedef struct hsolve_summary {
    size_t size;           /* sizeof(hsolve_summary), as HSOLVE_SUMMARY_INIT sets it */
    hsolve_report report;  /* as for the 1.1 calls; for a factorisation rhs is 0 and
                              relative_residual NaN */
    hsolve_method method;  /* the method that ran */
    /* What the digits of X are worth, by the rule of the programs' accuracy
     * line (doc/running.md): about expected_digits correct digits (0 to 15;
     * -1 where nothing was estimated: a degenerate system, or an R that
     * holds inf or NaN), counted from the condition estimate times the
     * backward error: the largest of the rounding of the solve (2^-53
     * times sqrt(n) for the blocked method, n/2 for the explicit one), what
     * the cancellations that the default method's reflections met cost X,
     * and the relative residual where it shows more (the worst column of
     * X).  For a factorisation, which has no X yet, the condition estimate
     * times the rounding.
     * accuracy_causes says why fewer than 6 digits: HSOLVE_ILL_CONDITIONED,
     * HSOLVE_LOST_ACCURACY (the backward error), or both, or
     * HSOLVE_OUT_OF_RANGE (1.3, below); with HSOLVE_LOST_ACCURACY,
     * cancellation_column is the column (from 0) whose cancellation cost
     * most, n where no cancellation explains it. */
    double backward_error;
    int expected_digits;
    unsigned accuracy_causes;
    size_t cancellation_column;
} hsolve_summary;

#define HSOLVE_ILL_CONDITIONED 1u
#define HSOLVE_LOST_ACCURACY 2u
/* 1.3: X holds inf or NaN although A and B hold none, values beyond the
 * range of doubles for the method's arithmetic (the explicit method's R
 * can hold entries beyond DBL_MAX where a column's norm is; the blocked
 * method scales such a system); expected_digits is then 0. */
#define HSOLVE_OUT_OF_RANGE 4u

#define HSOLVE_SUMMARY_INIT                                                                    \
    { sizeof(hsolve_summary), { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, HSOLVE_METHOD_EXPLICIT, \
      0.0, -1, 0u, 0 }

/* hsolve_solve with settings (null: the defaults) and a summary (or null).
 * On HSOLVE_CANCELLED x is left as it was. */
HSOLVE_API hsolve_status hsolve_solve_with(size_t n, size_t nrhs, const double *a, size_t lda,
                                           const double *b, size_t ldb, double *x, size_t ldx,
                                           const hsolve_settings *settings,
                                           hsolve_summary *summary);

/* hsolve_solve_in_place with settings and a summary.  Column-major, a
 * and b are copied, as the reduction works on rows, and R and X written
 * back.  On HSOLVE_CANCELLED the contents of a and b are unspecified (row-
 * major, the reduction stopped part way in them; column-major, they are
 * as they were). */
HSOLVE_API hsolve_status hsolve_solve_in_place_with(size_t n, size_t nrhs, double *a, size_t lda,
                                                    double *b, size_t ldb,
                                                    const hsolve_settings *settings,
                                                    hsolve_summary *summary);

/* A factorisation of A that can be kept: R, and what applies Q^T to
 * right-hand sides that come later. */
typedef struct hsolve_factorization hsolve_factorization;

/* Reduces A (n x n, settings.layout, a not modified) and sets *factorization
 * to a handle holding the result, on HSOLVE_SOLVED and on HSOLVE_DEGENERATE
 * (then solving through it is refused), to be given back with
 * hsolve_factor_free; on every other status *factorization is set to null
 * and nothing is held.  The summary (or null) is hsolve_factor_summary's. */
HSOLVE_API hsolve_status hsolve_factor(size_t n, const double *a, size_t lda,
                                       const hsolve_settings *settings,
                                       hsolve_factorization **factorization,
                                       hsolve_summary *summary);

/* Solves A X = B through the factorisation, for nrhs columns of B (layout
 * from settings: row-major ldb, ldx >= nrhs; column-major >= n); each
 * column of X has exactly the bits hsolve_solve gives for that column and
 * the A of the factorisation.  threads (settings) share the columns of B.
 * Any number of threads may solve through one handle at once.  x may be b
 * itself (with ldx = ldb).  HSOLVE_DEGENERATE (a degenerate factorisation)
 * and every status but HSOLVE_SOLVED leave x as it was.
 *
 * The cost for each column of B: the explicit method applies every
 * reflection as the sweep did, about n^3 / 3 multiply-adds for a dense
 * A (structured systems less); the blocked method its kept panels, about
 * 2 n^2; then back substitution, n^2 / 2. */
HSOLVE_API hsolve_status hsolve_factor_solve(const hsolve_factorization *factorization, size_t nrhs,
                                             const double *b, size_t ldb, double *x, size_t ldx,
                                             const hsolve_settings *settings);

/* What the factorisation did and found: the order, the columns, the first
 * zero on the diagonal (n when there is none), the condition bound and
 * estimate (NaN when degenerate), the method.  HSOLVE_DEGENERATE when it
 * is degenerate, HSOLVE_SOLVED otherwise. */
HSOLVE_API hsolve_status hsolve_factor_summary(const hsolve_factorization *factorization,
                                               hsolve_summary *summary);

/* Gives back everything the handle holds; null is allowed. */
HSOLVE_API void hsolve_factor_free(hsolve_factorization *factorization);

/* ---- 1.3 ---- */

/* The warning the programs write on standard error when fewer correct
 * digits of X are expected than the six a solution file prints, from the
 * summary of a solve or a factorisation: "the system is ill-conditioned
 * (condition about 1.5e+10): only about 5 digits of the solution may be
 * correct", or why the reflections lost accuracy, or both.  Writes it into
 * text[0 .. size-1], cut to fit and always terminated (text may be null
 * when size is 0), and returns its whole length; 0, and "" where there is
 * room, when there is no warning (enough digits, or nothing estimated). */
HSOLVE_API size_t hsolve_summary_warning(const hsolve_summary *summary, char *text, size_t size);

/* Least squares by the blocked method (settings.method must be
 * HSOLVE_METHOD_BLOCKED where m != n: the explicit method's H is defined
 * for square systems, and is refused with HSOLVE_NOT_SQUARE; with m == n
 * it is hsolve_solve_with, and the residual norms are 0).  A is m x n, B
 * m x nrhs, X n x nrhs, in settings.layout: row-major lda >= n, ldb >=
 * nrhs, ldx >= nrhs; column-major lda >= m, ldb >= m, ldx >= n.  a and b
 * are not modified; x must not overlap them.
 *   m >= n: each column of X minimises ||b - A x||_2 over x, and
 *     residual_norms[j] (nrhs entries; may be null) is that column's
 *     ||b - A x||_2, taken from the reduced B (0 for m == n).
 *   m < n: each column of X is the solution of least norm of A x = b;
 *     residual_norms[j] is 0.
 * A is reduced by the blocked method's reflections, without pivoting (a
 * wide A as A^T), so the call cannot find a numerical rank: an exact zero
 * on R's diagonal is HSOLVE_DEGENERATE (report.first_zero says where: a
 * column of A, or a row of a wide A), and a rank-deficient or nearly
 * rank-deficient A shows in the condition estimate of R, the expected
 * digits and the warning, as for a square system (summary.report: order
 * min(m, n), the order of R; rhs nrhs; relative_residual NaN).  Each
 * column of X has the same bits for any thread count, kernel path and
 * layout, alone or with other columns (doc/design.md).  On any status but
 * HSOLVE_SOLVED, x and residual_norms are left as they were. */
HSOLVE_API hsolve_status hsolve_lstsq(size_t m, size_t n, size_t nrhs, const double *a, size_t lda,
                                      const double *b, size_t ldb, double *x, size_t ldx,
                                      double *residual_norms, const hsolve_settings *settings,
                                      hsolve_summary *summary);

/* hsolve_lstsq with the caller's A as the working storage, so that a large
 * problem needs no second copy of it: A is reduced where it lies when its
 * layout holds the rows the reduction works on (row-major for m >= n;
 * column-major for m < n, whose reduction works on A^T), and copied
 * otherwise.  Entries beyond A's m x n are not touched.  On
 * HSOLVE_INVALID_ARGUMENT and HSOLVE_NO_MEMORY a is as it was; after any
 * other status its contents are unspecified.  X and the residual norms
 * have the bits hsolve_lstsq gives. */
HSOLVE_API hsolve_status hsolve_lstsq_in_place(size_t m, size_t n, size_t nrhs, double *a, size_t lda,
                                               const double *b, size_t ldb, double *x, size_t ldx,
                                               double *residual_norms, const hsolve_settings *settings,
                                               hsolve_summary *summary);

/* A tall A (m >= n, settings.layout, a not modified) reduced once for
 * right-hand sides that come later, as hsolve_factor keeps a square one:
 * *factorization set on HSOLVE_SOLVED and HSOLVE_DEGENERATE (then solving
 * through it is refused), null otherwise; hsolve_factor_summary and
 * hsolve_factor_free take it, hsolve_factor_solve refuses it.  m < n is
 * HSOLVE_INVALID_ARGUMENT; the explicit method HSOLVE_NOT_SQUARE. */
HSOLVE_API hsolve_status hsolve_lstsq_factor(size_t m, size_t n, const double *a, size_t lda,
                                             const hsolve_settings *settings,
                                             hsolve_factorization **factorization,
                                             hsolve_summary *summary);

/* Least squares through a hsolve_lstsq_factor handle for nrhs columns of B
 * (m rows; settings.layout, its other fields unused), X (n x nrhs) and the
 * residual norms (or null) as hsolve_lstsq gives them with the handle's A,
 * bit for bit; on the calling thread.  Any number of threads may solve
 * through one handle at once.  Every status but HSOLVE_SOLVED leaves x and
 * residual_norms as they were. */
HSOLVE_API hsolve_status hsolve_lstsq_factor_solve(const hsolve_factorization *factorization, size_t nrhs,
                                                   const double *b, size_t ldb, double *x, size_t ldx,
                                                   double *residual_norms, const hsolve_settings *settings);

/* The status in words, such as "the system is degenerate". */
HSOLVE_API const char *hsolve_status_text(hsolve_status status);

/* The library's version, "1.2.0": that of the library linked, which may be
 * newer than the header compiled against. */
HSOLVE_API const char *hsolve_version(void);

#ifdef __cplusplus
}
#endif

#endif /* HSOLVE_H */
