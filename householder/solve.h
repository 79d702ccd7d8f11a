// The part of solve_system that both storages share: everything after the
// storage has been obtained.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "householder/blocked/sweep.h"
#include "householder/record.h"
#include "householder/system.h"
#include "householder/triangle.h"
#include "sysfile/number_text.h"
#include "sysfile/scanner.h"

namespace householder {

// Whether count objects of `size` bytes can make one array: count * size at
// most PTRDIFF_MAX.  A new-expression asked for more throws
// std::bad_array_new_length even in its nothrow form.
inline bool size_fits(std::size_t count, std::size_t size)
{
    constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
    return size == 0 || count <= largest / size;
}

// count objects, uninitialised; null when the storage cannot be obtained.
template <class T>
std::unique_ptr<T[]> allocate_array(std::size_t count)
{
    if (!size_fits(count, sizeof(T)))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

inline std::unique_ptr<double[]> allocate_doubles(std::size_t count)
{
    return allocate_array<double>(count);
}

// How many threads share the sweep of order n when `threads` are asked
// for: none beyond the first when not even the first column is worth
// sharing, and no more than its product has tiles.
unsigned team_size(std::size_t n, unsigned threads, kernel_path path);

// Why team_size gave a sweep of order n `members` threads where more were
// asked for: "the system is too small to share" when one, otherwise "the
// 129 columns after the first make only 17 shares".
std::string team_shortfall(std::size_t n, unsigned members);

// The vectors of a solve of order n: b, v, w, a packing buffer for each
// of `members` threads, the sweep's scratch and each column's cancellation;
// for the blocked method, its buffers.
struct vectors {
    std::unique_ptr<double[]> b, v, w, pack, cancellations;
    std::size_t pack_stride = 0;
    std::unique_ptr<row_extent[]> extent;
    std::unique_ptr<std::size_t[]> candidates, support;
    solve_method method = solve_method::explicit_matrix;
    blocked::workspace blocked;
};
bool allocate_vectors(vectors& vec, std::size_t n, kernel_path path, unsigned members = 1,
                      solve_method method = solve_method::explicit_matrix, std::size_t rhs = 1);

// The storage of a solve of order n over the matrices a, h and t, with
// the vectors of `vec` (and their method), for the kernel path given, the
// sweep shared among `crew` (null: one thread).
system_storage make_storage(std::size_t n, matrix_ref a, matrix_ref h, matrix_ref t,
                            vectors& vec, kernel_path path, progress_hook progress,
                            team* crew = nullptr);

// Reads the order of the system into n; false, with the reason, when it
// cannot be read or is below 1.
bool read_order(sysfile::scanner& in, std::size_t& n, std::string& reason);

// Reads the n equations into the rows of A and into b.  On failure, a
// non-null `failure` receives what was met, with the equation in `row`.
// For the blocked method, each row's extent is taken as it is read
// (blocked::row_survey); note_rows_surveyed then tells the sweep so.
bool read_equations(sysfile::scanner& in, const system_storage& s,
                    sysfile::read_failure* failure = nullptr);
void note_rows_surveyed(vectors& vec);

// Whether amount_text can name `bytes` as an amount (under 1000 EB).
bool amount_nameable(long double bytes);

// An amount of memory as a person reads it: "9.6 GB", or, when it is not
// nameable, "more memory than can be addressed".
std::string amount_text(long double bytes);

// Why storage for order n could not be obtained: "order 50000 needs 60 GB",
// counting the matrices of n x n doubles the method holds: A, H and T for
// the default, A alone for the blocked method.
std::string storage_reason(std::size_t n,
                           solve_method method = solve_method::explicit_matrix);

// How many matrices of n x n doubles a solve by `method` holds.
inline std::size_t matrices_held(solve_method method)
{
    return method == solve_method::blocked ? 1 : 3;
}

// Why a team of `members` threads could not be started: "cannot start 8
// threads".
std::string team_reason(unsigned members);

// What a sweep did, into the record: its counts, its time and the threads
// that shared it.
void record_sweep(solve_record& record, const sweep_counts& counts, double seconds,
                  unsigned threads);

// What the diagonal of the triangle R says, into the record: its first
// zero and its largest and smallest magnitudes.
void record_diagonal(solve_record& record, const triangle_rows& r);

// Triangularises the system in s; a non-null `record` receives what the
// sweep did (record_sweep).
void triangularise_recorded(const system_storage& s, solve_record* record);

// The work of the condition estimate for order n (estimate_condition);
// false when it cannot be had.
bool allocate_condition_work(std::size_t n, std::unique_ptr<double[]>& work,
                             std::unique_ptr<std::size_t[]>& ends);

// Triangularises the system read into s and writes the degeneracy line or
// the solution, each component with `digits` significant digits
// (sysfile::write_solution).  Returns 1 when the solve completed and -1
// when x (or, with a record, the condition estimate's work) could not be
// allocated; then nothing has been written.  A non-null `record` receives
// what the sweep did, the diagonal, the times, x, the condition estimate
// and the cost of the cancellations.
int solve_and_write(std::FILE* out, const system_storage& s, solve_record* record = nullptr,
                    int digits = sysfile::default_digits);

// The part of it after the sweep, on the triangle R it left, the reduced
// right-hand side b and each column's cancellation as the sweep recorded
// it (system_storage::cancellations): the degeneracy line or back
// substitution and the solution.  With `record`, the diagonal, the time of
// this part, x, the condition estimate (householder/condition.h) and the
// cost of the cancellations (householder/accuracy.h); `started` is when it
// began.  x is multiplied by 2^x_exponent after back substitution (the
// blocked method's scaling).
int finish_and_write(std::FILE* out, const triangle_rows& r, const double* b,
                     const double* cancellations, solve_record* record,
                     std::chrono::steady_clock::time_point started,
                     int digits = sysfile::default_digits, int x_exponent = 0);

}  // namespace householder
