#include "flat/solve_flat.h"

#include <memory>
#include <string>
#include <utility>

#include "householder/solve.h"
#include "householder/team.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

namespace flat {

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
    sysfile::read_failure failure;
    if (!householder::read_equations(system, s, &failure))
        return solve_failed(notes, sysfile::read_reason(failure, n, 0));
    householder::note_rows_surveyed(vec);
    if (!householder::start_team(crew, members))
        return solve_failed(notes, householder::team_reason(members));
    if (householder::solve_and_write(out, s, notes ? notes->record : nullptr,
                                     notes ? notes->digits : sysfile::default_digits) < 0)
        return solve_failed(notes, storage_reason());
    return 1;
}

}  // namespace flat
