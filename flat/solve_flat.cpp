#include "flat/solve_flat.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "driver/solve_files.h"
#include "householder/allocation.h"
#include "plan/plan.h"
#include "plan/words.h"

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
    std::string reason;
    if (!read_order(system, n, reason))
        return solve_failed(notes, std::move(reason));
    record_order(notes, n);
    plan::solve_plan p;
    plan::settle(p, program_request(n, notes));
    const auto storage_reason = [&] {
        return plan::storage_reason(n, plan::matrix_bytes(n, p.asked.method) + p.bytes);
    };

    if (!householder::size_fits(n, n))
        return solve_failed(notes, storage_reason());
    const plan::obtained held = plan::obtain(p);
    if (held == plan::obtained::no_threads)
        return solve_failed(notes, plan::team_reason(p.members));
    if (held == plan::obtained::no_storage)
        return solve_failed(notes, storage_reason());
    const bool explicit_h = p.asked.method == householder::solve_method::explicit_matrix;
    std::unique_ptr<double[]> a = householder::allocate_doubles(n * n), h, t;
    if (explicit_h) {
        h = householder::allocate_doubles(n * n);
        t = householder::allocate_doubles(n * n);
    }
    if (!a || (explicit_h && (!h || !t)))
        return solve_failed(notes, storage_reason());

    // The plan's team reads the equations too.
    flat_rows rows{a.get(), n};
    switch (read_equations(system, p, flat_row, &rows, reason)) {
    case sysfile::equations_end::read:
        break;
    case sysfile::equations_end::failed:
        return solve_failed(notes, std::move(reason));
    case sysfile::equations_end::no_storage:
        return solve_failed(notes, storage_reason());
    }
    const householder::matrix_ref matrix{nullptr, a.get()};
    const householder::system_storage s = plan::storage(
        p, matrix, notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{});
    plan::sweep(p, s);
    finish_and_write(out, p, householder::held_triangle(s), s.b, s.b_stride, notes, std::chrono::steady_clock::now());
    return 1;
}

}  // namespace flat
