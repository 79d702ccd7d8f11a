/*
 * Reads a system file and writes its outcome through a solve plan, with each step reporting
 * failure through solve_failed into the notes. A caller reads the order (read_order), settles and
 * obtains the plan (obtain_program_plan), reads the equations into A's rows and the plan's b
 * (read_equations), then sweeps and writes (solve_and_write). finish_and_write also serves callers
 * that swept on their own. A failed step returns false with its reason already in the notes, so
 * the caller stops there.
 */
#include "driver/solve_files.h"

#include <utility>

#include "driver/read_equations.h"
#include "householder/allocation.h"
#include "plan/finish.h"
#include "plan/words.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

bool read_order(sysfile::scanner& in, std::size_t& n, solve_notes* notes)
{
    sysfile::read_failure failure;
    long order;
    if (!sysfile::read_order(in, order, &failure)) {
        solve_failed(notes, sysfile::read_reason(failure, 0, order));
        return false;
    }
    // The order is read as a long and kept as a size_t from here on.
    n = static_cast<std::size_t>(order);
    record_order(notes, n);
    return true;
}

std::string program_storage_reason(const plan::solve_plan& p)
{
    // The reason counts the method's matrices of order n together with the plan's own buffers, so
    // it gives the storage the whole solve needs.
    return plan::storage_reason(p.asked.n, plan::matrix_bytes(p.asked.n, p.asked.method) + p.bytes);
}

bool obtain_program_plan(plan::solve_plan& p, std::size_t n, solve_notes* notes)
{
    plan::settle(p, program_request(n, notes));
    // An order whose matrices cannot be sized is turned away before any buffer is asked for, with
    // the same storage reason.
    if (!householder::size_fits(n, n)) {
        solve_failed(notes, program_storage_reason(p));
        return false;
    }
    switch (plan::obtain(p)) {
    case plan::obtained::all:
        return true;
    case plan::obtained::no_threads:
        solve_failed(notes, plan::team_reason(p.members));
        return false;
    case plan::obtained::no_storage:
        solve_failed(notes, program_storage_reason(p));
        return false;
    }
    return false;
}

plan::request program_request(std::size_t n, const solve_notes* notes)
{
    plan::request r;
    r.n = n;
    r.rhs = 1;
    // Without notes the run takes the defaults: the explicit matrix, one thread, no estimate.
    r.method = notes ? notes->method : householder::solve_method::explicit_matrix;
    r.threads = notes ? notes->threads : 1;
    r.estimate = notes && notes->record;
    return r;
}

bool read_equations(sysfile::scanner& in, plan::solve_plan& p, double* (*row)(void* context, std::size_t i),
                    void* context, solve_notes* notes)
{
    const std::size_t n = p.asked.n;
    const bool survey = p.asked.method == householder::solve_method::blocked;
    // Only the blocked method takes each row's extent; the other methods pass no extent buffer.
    const equation_storage storage{n, row, context, p.b.get(), survey ? p.extent.get() : nullptr,
                                   &p.blocked.largest};
    const sysfile::equations_read read = read_system_equations(in, storage, &p.crew);
    // The sweep is told the rows were surveyed only when the reader reports it took every row's
    // extent.
    p.blocked.rows_surveyed = survey && read.rows_told;
    switch (read.end) {
    case sysfile::equations_end::read:
        return true;
    case sysfile::equations_end::failed:
        solve_failed(notes, sysfile::read_reason(read.failure, n, 0));
        return false;
    case sysfile::equations_end::no_storage:
        solve_failed(notes, program_storage_reason(p));
        return false;
    }
    return false;
}

void solve_and_write(std::FILE* out, plan::solve_plan& p, householder::matrix_ref a, solve_notes* notes)
{
    const householder::system_storage s = plan::storage(
        p, a, notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{});
    plan::sweep(p, s);
    // The clock is read after the sweep, so write_seconds counts only finishing, solving and
    // writing.
    finish_and_write(out, p, householder::held_triangle(s), s.b, s.b_stride, notes, std::chrono::steady_clock::now());
}

void finish_and_write(std::FILE* out, plan::solve_plan& p, const householder::triangle_rows& r,
                      const double* b, std::size_t stride, solve_notes* notes,
                      std::chrono::steady_clock::time_point swept)
{
    if (plan::finish(p, r)) {
        sysfile::write_degenerate(out);
    } else {
        plan::solve_column(p, r, b, stride, 0, p.x.get());
        sysfile::write_solution(out, p.x.get(), r.n, notes ? notes->digits : sysfile::default_digits);
        // The solution moves into the record, which goes to the notes only when a record was asked
        // for.
        p.record.x = std::move(p.x);
    }
    p.record.write_seconds = seconds_since(swept);
    if (notes && notes->record)
        *notes->record = std::move(p.record);
}
