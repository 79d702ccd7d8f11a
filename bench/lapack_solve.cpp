/*
 * Wraps LAPACKE and OpenBLAS calls for the benchmarks when HSOLVE_BENCH_LAPACK is set; otherwise
 * every function is a stub that reports nothing built and returns false. The solve functions take
 * a row-major A and pass it to LAPACK untouched as its column-major transpose, then undo the
 * transpose through the transpose flags. Each solve factors a private copy of A and writes b into
 * x before LAPACK overwrites x with the solution.
 */
#include "lapack_solve.h"

#include <cstring>
#include <vector>

#if HSOLVE_BENCH_LAPACK

#include <lapacke.h>

// OpenBLAS's own calls (its cblas.h declares them; other BLAS have no such
// header, so they are declared here as OpenBLAS exports them).
extern "C" {
void openblas_set_num_threads(int threads);
char* openblas_get_config(void);
}

bool lapack_built() { return true; }

std::string lapack_description()
{
    int major = 0, minor = 0, patch = 0;
    LAPACKE_ilaver(&major, &minor, &patch);
    return "LAPACK " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + " through LAPACKE on " + openblas_get_config();
}

void lapack_threads(unsigned threads)
{
    // A request for zero threads becomes one thread.
    openblas_set_num_threads(threads ? static_cast<int>(threads) : 1);
}

bool lapack_qr_solve(std::size_t n, const double* a, const double* b, double* x)
{
    const auto m = static_cast<lapack_int>(n);
    std::vector<double> f(a, a + n * n), tau(n);
    std::memcpy(x, b, n * sizeof(double));
    // A copy of A holds A^T = QR, so A = R^T Q^T. To solve A x = b, dtrtrs with 'T' solves R^T y =
    // b in x, and dormqr with 'N' forms x = Q y. The && chain stops at the first nonzero info.
    return LAPACKE_dgeqrf(LAPACK_COL_MAJOR, m, m, f.data(), m, tau.data()) == 0 &&
           LAPACKE_dtrtrs(LAPACK_COL_MAJOR, 'U', 'T', 'N', m, 1, f.data(), m, x, m) == 0 &&
           LAPACKE_dormqr(LAPACK_COL_MAJOR, 'L', 'N', m, 1, m, f.data(), m, tau.data(), x, m) == 0;
}

bool lapack_lu_solve(std::size_t n, const double* a, const double* b, double* x)
{
    const auto m = static_cast<lapack_int>(n);
    std::vector<double> f(a, a + n * n);
    std::vector<lapack_int> pivots(n);
    std::memcpy(x, b, n * sizeof(double));
    // dgetrf factors A^T, and dgetrs with 'T' solves (A^T)^T x = A x = b.
    return LAPACKE_dgetrf(LAPACK_COL_MAJOR, m, m, f.data(), m, pivots.data()) == 0 &&
           LAPACKE_dgetrs(LAPACK_COL_MAJOR, 'T', m, 1, f.data(), m, pivots.data(), x, m) == 0;
}

bool lapack_qr_factor(std::size_t n, double* f, double* tau)
{
    const auto m = static_cast<lapack_int>(n);
    return LAPACKE_dgeqrf(LAPACK_COL_MAJOR, m, m, f, m, tau) == 0;
}

bool lapack_qr_later(std::size_t n, const double* f, const double* tau, const double* b, double* x)
{
    const auto m = static_cast<lapack_int>(n);
    std::memcpy(x, b, n * sizeof(double));
    // Here f is A itself, column-major, so A = QR and x = R^-1 Q^T b. That means dormqr with 'T'
    // is applied first, then dtrtrs with 'N'.
    return LAPACKE_dormqr(LAPACK_COL_MAJOR, 'L', 'T', m, 1, m, f, m, tau, x, m) == 0 &&
           LAPACKE_dtrtrs(LAPACK_COL_MAJOR, 'U', 'N', 'N', m, 1, f, m, x, m) == 0;
}

bool lapack_least_squares(std::size_t m, std::size_t n, double* f, double* x)
{
    const auto rows = static_cast<lapack_int>(m), cols = static_cast<lapack_int>(n);
    double size = 0;
    // A workspace query with lwork -1 writes the size dgels wants into `size` and solves nothing.
    if (LAPACKE_dgels_work(LAPACK_COL_MAJOR, 'N', rows, cols, 1, f, rows, x, rows, &size, -1) != 0)
        return false;
    // The +1 covers a fractional size that the cast truncates.
    std::vector<double> work(static_cast<std::size_t>(size) + 1);
    return LAPACKE_dgels_work(LAPACK_COL_MAJOR, 'N', rows, cols, 1, f, rows, x, rows, work.data(),
                              static_cast<lapack_int>(work.size())) == 0;
}

#else

bool lapack_built() { return false; }

std::string lapack_description()
{
    return "LAPACK not timed: LAPACKE or OpenBLAS was not found when the build was configured, "
           "or -DHSOLVE_BENCH_LAPACK=OFF (Debian: apt-get install liblapacke-dev libopenblas-dev)";
}

void lapack_threads(unsigned) {}

bool lapack_qr_solve(std::size_t, const double*, const double*, double*) { return false; }
bool lapack_lu_solve(std::size_t, const double*, const double*, double*) { return false; }
bool lapack_qr_factor(std::size_t, double*, double*) { return false; }
bool lapack_qr_later(std::size_t, const double*, const double*, const double*, double*) { return false; }
bool lapack_least_squares(std::size_t, std::size_t, double*, double*) { return false; }

#endif
