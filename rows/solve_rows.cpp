#include "rows/solve_rows.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "driver/solve_files.h"
#include "householder/allocation.h"
#include "plan/plan.h"
#include "plan/words.h"

namespace rows {

namespace {

// Up to n rows of n doubles, each its own allocation; the first `count`
// are held.
struct row_matrix {
    std::unique_ptr<double*[]> rows;
    std::size_t count = 0;

    row_matrix() = default;
    row_matrix(const row_matrix&) = delete;
    row_matrix& operator=(const row_matrix&) = delete;
    ~row_matrix()
    {
        for (std::size_t i = 0; i < count; ++i)
            delete[] rows[i];
    }
};

bool allocate_table(row_matrix& m, std::size_t n)
{
    if (!householder::size_fits(n, sizeof(double*)) ||
        !householder::size_fits(n, sizeof(double)))
        return false;
    m.rows.reset(new (std::nothrow) double*[n]);
    return m.rows != nullptr;
}

bool add_row(row_matrix& m, std::size_t n)
{
    m.rows[m.count] = new (std::nothrow) double[n];
    if (!m.rows[m.count])
        return false;
    ++m.count;
    return true;
}

bool allocate_rows(row_matrix& m, std::size_t n)
{
    while (m.count < n)
        if (!add_row(m, n))
            return false;
    return true;
}

// Kept out of the optimiser's reach: a block obtained and given back
// unused could otherwise be left out, and with it the check.
double* volatile probed;

// Whether the matrices of order n that the method holds (three for the
// default, one for the blocked method) could be held at once: blocks as
// large as their rows with what each row's allocation costs beside its
// doubles (16 bytes, or a page for a row the allocator maps apart), obtained
// and given back untouched, which costs no page of memory.
bool matrices_obtainable(std::size_t n, householder::solve_method method)
{
    const std::size_t per_row = n * sizeof(double) < (128u << 10) ? 2 : 512;
    if (!householder::size_fits(n, n + per_row))
        return false;
    std::unique_ptr<double[]> blocks[3];
    for (std::size_t m = 0; m < plan::matrices_held(method); ++m) {
        std::unique_ptr<double[]>& block = blocks[m];
        block = householder::allocate_doubles(n * (n + per_row));
        if (!block)
            return false;
        probed = block.get();
    }
    return true;
}

}  // namespace

// Storage is checked before the first coefficient is read, as contiguous
// storage checks it by obtaining its blocks: the plan's buffers are
// obtained, and the matrices' blocks beside them, so that both programs
// fail for want of memory at the same point and with the same reason.  The
// rows themselves are then obtained as the equations arrive, A's just
// before each is read and (for the default method) H and T once the whole
// system is in: a file that declares a large order but ends early fails
// after one row, not after some 3N large allocations.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    std::string reason;
    if (!read_order(system, n, reason))
        return solve_failed(notes, std::move(reason));
    record_order(notes, n);
    plan::solve_plan p;
    plan::settle(p, program_request(n, notes));
    const householder::solve_method method = p.asked.method;
    const bool explicit_h = method == householder::solve_method::explicit_matrix;
    const auto storage_reason = [&] { return plan::storage_reason(n, plan::matrix_bytes(n, method) + p.bytes); };

    if (!householder::size_fits(n, n))
        return solve_failed(notes, storage_reason());
    const plan::obtained held = plan::obtain(p);
    if (held == plan::obtained::no_threads)
        return solve_failed(notes, plan::team_reason(p.members));
    row_matrix a, h, t;
    if (held == plan::obtained::no_storage || !matrices_obtainable(n, method) || !allocate_table(a, n) ||
        (explicit_h && (!allocate_table(h, n) || !allocate_table(t, n))))
        return solve_failed(notes, storage_reason());

    for (std::size_t i = 0; i < n; ++i) {
        if (!add_row(a, n))
            return solve_failed(notes, storage_reason());
        if (!read_equation(system, p, i, a.rows[i], reason))
            return solve_failed(notes, std::move(reason));
    }
    p.blocked.rows_surveyed = method == householder::solve_method::blocked;
    if (explicit_h && (!allocate_rows(h, n) || !allocate_rows(t, n)))
        return solve_failed(notes, storage_reason());

    const householder::system_storage s = plan::storage(
        p, {a.rows.get(), nullptr},
        notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{});
    plan::sweep(p, s);
    finish_and_write(out, p, householder::held_triangle(s), s.b, s.b_stride, notes, std::chrono::steady_clock::now());
    return 1;
}

}  // namespace rows
