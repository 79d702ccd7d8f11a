#include "flat/solve_flat.h"

#include <chrono>
#include <memory>

#include "driver/solve_files.h"
#include "householder/allocation.h"
#include "plan/plan.h"

namespace flat {

namespace {

// A's rows in one block.
struct flat_rows {
    double* a;
    std::size_t n;
};

double* flat_row(void* context, std::size_t i)
{
    const auto& f = *static_cast<flat_rows*>(context);
    return f.a + i * f.n;
}

}  // namespace

// All the storage of the solve, the plan's buffers and A (with the default
// method's H and T, obtained and left untouched), is obtained before the
// first coefficient is read; row storage checks the same amount at the same
// point, so that both programs fail for want of memory alike, with a reason
// that names the whole.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    sysfile::scanner system(in);
    std::size_t n;
    plan::solve_plan p;
    if (!read_order(system, n, notes) || !obtain_program_plan(p, n, notes))
        return -1;
    const bool explicit_h = p.asked.method == householder::solve_method::explicit_matrix;
    std::unique_ptr<double[]> a = householder::allocate_doubles(n * n), h, t;
    if (explicit_h) {
        h = householder::allocate_doubles(n * n);
        t = householder::allocate_doubles(n * n);
    }
    if (!a || (explicit_h && (!h || !t)))
        return solve_failed(notes, program_storage_reason(p));

    // The plan's team reads the equations too.
    flat_rows rows{a.get(), n};
    if (!read_equations(system, p, flat_row, &rows, notes))
        return -1;
    solve_and_write(out, p, {nullptr, a.get()}, notes);
    return 1;
}

}  // namespace flat
