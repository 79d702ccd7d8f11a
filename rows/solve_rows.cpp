#include "rows/solve_rows.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>

#include "driver/solve_files.h"
#include "householder/allocation.h"
#include "plan/plan.h"
#include "plan/words.h"

namespace rows {

namespace {

// Up to n rows of n doubles, each its own allocation, in a table whose
// entries are null until their rows are obtained: the first `count` by
// add_row, or any by obtained_row.
struct row_matrix {
    std::unique_ptr<double*[]> rows;
    std::size_t n = 0;
    std::size_t count = 0;

    row_matrix() = default;
    row_matrix(const row_matrix&) = delete;
    row_matrix& operator=(const row_matrix&) = delete;
    ~row_matrix()
    {
        for (std::size_t i = 0; rows && i < n; ++i)
            delete[] rows[i];
    }
};

bool allocate_table(row_matrix& m, std::size_t n)
{
    if (!householder::size_fits(n, sizeof(double*)) ||
        !householder::size_fits(n, sizeof(double)))
        return false;
    m.rows.reset(new (std::nothrow) double*[n]());
    m.n = n;
    return m.rows != nullptr;
}

// Row i, obtained the first time it is asked for: by whichever thread of
// the reader reaches it first (the others take that one); null when it
// cannot be had.
//
// The table's entry is read and set atomically (the compilers' __atomic
// built-ins: std::atomic_ref is missing from some standard libraries).
double* obtained_row(void* context, std::size_t i)
{
    auto& m = *static_cast<row_matrix*>(context);
    double** slot = &m.rows[i];
    double* row = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (row)
        return row;
    double* fresh = new (std::nothrow) double[m.n];
    if (!fresh || __atomic_compare_exchange_n(slot, &row, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return fresh;
    delete[] fresh;
    return row;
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
// rows themselves are then obtained as the equations arrive, each of A's
// when its first number is read (by whichever thread reads it, the file
// being read in shares at once) and (for the default method) H and T once
// the whole system is in: a file that declares a large order but ends
// early obtains the rows its numbers reach (read in shares, as many again
// at most: the last share is placed from the end of the system until the
// read finds the file short), not some 3N large allocations.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    plan::solve_plan p;
    if (!read_order(system, n, notes) || !obtain_program_plan(p, n, notes))
        return -1;
    const householder::solve_method method = p.asked.method;
    const bool explicit_h = method == householder::solve_method::explicit_matrix;
    const auto storage_reason = [&] { return program_storage_reason(p); };

    row_matrix a, h, t;
    if (!matrices_obtainable(n, method) || !allocate_table(a, n) ||
        (explicit_h && (!allocate_table(h, n) || !allocate_table(t, n))))
        return solve_failed(notes, storage_reason());

    // The plan's team reads the equations too.
    if (!read_equations(system, p, obtained_row, &a, notes))
        return -1;
    if (explicit_h && (!allocate_rows(h, n) || !allocate_rows(t, n)))
        return solve_failed(notes, storage_reason());
    solve_and_write(out, p, {a.rows.get(), nullptr}, notes);
    return 1;
}

}  // namespace rows
