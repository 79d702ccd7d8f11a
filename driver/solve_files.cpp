#include "driver/solve_files.h"

#include <utility>

#include "driver/read_equations.h"
#include "plan/finish.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

bool read_order(sysfile::scanner& in, std::size_t& n, std::string& reason)
{
    sysfile::read_failure failure;
    long order;
    if (!sysfile::read_order(in, order, &failure)) {
        reason = sysfile::read_reason(failure, 0, order);
        return false;
    }
    n = static_cast<std::size_t>(order);
    return true;
}

plan::request program_request(std::size_t n, const solve_notes* notes)
{
    plan::request r;
    r.n = n;
    r.rhs = 1;
    r.method = notes ? notes->method : householder::solve_method::explicit_matrix;
    r.threads = notes ? notes->threads : 1;
    r.estimate = notes && notes->record;
    return r;
}

sysfile::equations_end read_equations(sysfile::scanner& in, plan::solve_plan& p,
                                      double* (*row)(void* context, std::size_t i), void* context,
                                      std::string& reason)
{
    const std::size_t n = p.asked.n;
    const bool survey = p.asked.method == householder::solve_method::blocked;
    const equation_storage storage{n, row, context, p.b.get(), survey ? p.extent.get() : nullptr,
                                   &p.blocked.largest};
    const sysfile::equations_read read = read_system_equations(in, storage, &p.crew);
    if (read.end == sysfile::equations_end::failed)
        reason = sysfile::read_reason(read.failure, n, 0);
    p.blocked.rows_surveyed = survey && read.rows_told;
    return read.end;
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
        p.record.x = std::move(p.x);
    }
    p.record.write_seconds = seconds_since(swept);
    if (notes && notes->record)
        *notes->record = std::move(p.record);
}
