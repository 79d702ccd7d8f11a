#include "driver/solve_files.h"

#include <utility>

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

bool read_equation(sysfile::scanner& in, plan::solve_plan& p, std::size_t i, double* row, std::string& reason)
{
    const std::size_t n = p.asked.n;
    sysfile::read_failure failure;
    if (!sysfile::read_equation(in, row, n, p.b[i], &failure)) {
        failure.row = i;
        reason = sysfile::read_reason(failure, n, 0);
        return false;
    }
    if (p.asked.method == householder::solve_method::blocked)
        p.extent[i] = householder::blocked::row_survey(row, n, p.blocked.largest);
    return true;
}

bool read_equations(sysfile::scanner& in, plan::solve_plan& p, householder::matrix_ref a, std::string& reason)
{
    for (std::size_t i = 0; i < p.asked.n; ++i)
        if (!read_equation(in, p, i, householder::row_of(a, i, p.asked.n), reason))
            return false;
    p.blocked.rows_surveyed = p.asked.method == householder::solve_method::blocked;
    return true;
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
