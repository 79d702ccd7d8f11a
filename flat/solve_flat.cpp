#include "flat/solve_flat.h"

#include <memory>
#include <string>
#include <utility>

#include "householder/solve.h"
#include "driver/read_equations.h"
#include "householder/team.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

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

// All the storage of the solve is obtained before the first coefficient is
// read; row storage checks the same blocks at the same point, so that both
// programs fail for want of memory alike.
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
    const householder::solve_method method = notes ? notes->method : householder::solve_method::explicit_matrix;
    const auto storage_reason = [&] { return householder::storage_reason(n, method); };

    // The default method's H and T are obtained, and left untouched; the
    // blocked method holds A alone.
    if (!householder::size_fits(n, n))
        return solve_failed(notes, storage_reason());
    std::unique_ptr<double[]> a = householder::allocate_doubles(n * n), h, t;
    if (method == householder::solve_method::explicit_matrix) {
        h = householder::allocate_doubles(n * n);
        t = householder::allocate_doubles(n * n);
    }
    householder::vectors vec;
    if (!a || (method == householder::solve_method::explicit_matrix && (!h || !t)) ||
        !householder::allocate_vectors(vec, n, path, members, method))
        return solve_failed(notes, storage_reason());

    householder::team crew;
    const householder::system_storage s = householder::make_storage(
        n, {nullptr, a.get()}, {nullptr, h.get()}, {nullptr, t.get()}, vec, path,
        notes ? householder::progress_hook{notes->progress, notes->context} : householder::progress_hook{},
        &crew);
    // The team reads the equations too.  A team that cannot be started
    // leaves them to one thread, and the run fails after the read, as one
    // whose read failed fails first.
    const bool started = householder::start_team(crew, members);
    flat_rows rows{a.get(), n};
    const bool survey = method == householder::solve_method::blocked;
    const equation_storage storage{n, flat_row, &rows, vec.b.get(), survey ? vec.extent.get() : nullptr,
                                   &vec.blocked.largest};
    const sysfile::equations_read read = read_system_equations(system, storage, started ? &crew : nullptr);
    if (read.end == sysfile::equations_end::failed)
        return solve_failed(notes, sysfile::read_reason(read.failure, n, 0));
    if (read.end == sysfile::equations_end::no_storage)
        return solve_failed(notes, storage_reason());
    if (survey && read.rows_told)
        householder::note_rows_surveyed(vec);
    if (!started)
        return solve_failed(notes, householder::team_reason(members));
    if (householder::solve_and_write(out, s, notes ? notes->record : nullptr,
                                     notes ? notes->digits : sysfile::default_digits) < 0)
        return solve_failed(notes, storage_reason());
    return 1;
}

}  // namespace flat
