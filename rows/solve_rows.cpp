#include "rows/solve_rows.h"

#include <memory>
#include <new>
#include <string>
#include <utility>

#include "householder/solve.h"
#include "householder/team.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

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

// Whether the three matrices of order n could be held at once as contiguous
// storage holds them, three blocks of n*n doubles: they are obtained and
// given back untouched, which costs no page of memory.
bool matrices_obtainable(std::size_t n)
{
    if (!householder::size_fits(n, n))
        return false;
    std::unique_ptr<double[]> blocks[3];
    for (auto& block : blocks) {
        block = householder::allocate_doubles(n * n);
        if (!block)
            return false;
        probed = block.get();
    }
    return true;
}

}  // namespace

// Storage is checked before the first coefficient is read, as contiguous
// storage checks it by obtaining its blocks, so that both programs fail for
// want of memory at the same point and with the same reason.  The rows
// themselves are then obtained as the equations arrive, A's just before
// each is read and H and T once the whole system is in: a file that
// declares a large order but ends early fails after one row, not after
// some 3N large allocations.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    std::string reason;
    if (!householder::read_order(system, n, reason))
        return solve_failed(notes, std::move(reason));
    record_order(notes, n);
    const householder::kernel_path path = householder::best_kernel_path();
    const unsigned members = householder::team_size(n, notes ? notes->threads : 1, path);

    row_matrix a, h, t;
    householder::vectors vec;
    if (!matrices_obtainable(n) || !allocate_table(a, n) || !allocate_table(h, n) ||
        !allocate_table(t, n) || !householder::allocate_vectors(vec, n, path, members))
        return solve_failed(notes, householder::storage_reason(n));

    sysfile::read_failure failure;
    for (std::size_t i = 0; i < n; ++i) {
        if (!add_row(a, n))
            return solve_failed(notes, householder::storage_reason(n));
        if (!sysfile::read_equation(system, a.rows[i], n, vec.b[i], &failure)) {
            failure.row = i;
            return solve_failed(notes, sysfile::read_reason(failure, n, 0));
        }
    }
    if (!allocate_rows(h, n) || !allocate_rows(t, n))
        return solve_failed(notes, householder::storage_reason(n));
    householder::team crew;
    if (!householder::start_team(crew, members))
        return solve_failed(notes, householder::team_reason(members));

    const householder::system_storage s = householder::make_storage(
        n, {a.rows.get(), nullptr}, {h.rows.get(), nullptr}, {t.rows.get(), nullptr}, vec, path,
        notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{},
        &crew);
    if (householder::solve_and_write(out, s, notes ? notes->record : nullptr,
                                     notes ? notes->digits : sysfile::default_digits) < 0)
        return solve_failed(notes, householder::storage_reason(n));
    return 1;
}

}  // namespace rows
