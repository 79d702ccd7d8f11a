/*
 * Turns the solve's team into the system-file reader's runner and, when row extents are wanted,
 * wraps the caller's row storage so that each completed row is surveyed by the member that read
 * it. Each member raises only its own largest-magnitude slot, so members never write the same
 * double. After a full read in which every row was surveyed, the slots are merged into the
 * caller's largest.
 */
#include "driver/read_equations.h"

#include <algorithm>
#include <memory>
#include <new>

#include "householder/blocked/sweep.h"
#include "householder/team.h"

namespace {

void run_on_team(void* team, void (*job)(void* context, unsigned member, unsigned size), void* context)
{
    householder::run_job(static_cast<householder::team*>(team), {job, context});
}

// What each row's survey needs: where the rows lie, and each member's
// largest magnitude so far.
struct survey {
    std::size_t n;
    double* (*row)(void* context, std::size_t i);
    void* context;
    householder::row_extent* extent;
    double* largest;  // a member's own, each on its own cache line
};

// Slots lie 8 doubles apart, so member 2's running maximum is largest[16].
constexpr std::size_t line_doubles = 8;

void survey_row(void* context, std::size_t i, unsigned member)
{
    const auto& s = *static_cast<survey*>(context);
    s.extent[i] = householder::blocked::row_survey(s.row(s.context, i), s.n, s.largest[member * line_doubles]);
}

}  // namespace

sysfile::runner team_runner(householder::team* crew)
{
    if (!crew || crew->size <= 1)
        return {};
    return {run_on_team, crew, crew->size};
}

sysfile::equations_read read_system_equations(sysfile::scanner& in, const equation_storage& s,
                                              householder::team* crew)
{
    const sysfile::runner team = team_runner(crew);
    sysfile::equation_rows rows{s.n, s.row, s.b, nullptr, s.context};
    std::unique_ptr<double[]> largest;
    survey sv{s.n, s.row, s.context, s.extent, nullptr};
    if (s.extent) {
        // The value-initializing () sets every slot to 0, so each member's maximum starts from
        // zero; there are team.size slots.
        largest.reset(new (std::nothrow) double[std::size_t{team.size} * line_doubles]());
        if (!largest) {
            sysfile::equations_read none;
            none.end = sysfile::equations_end::no_storage;
            return none;
        }
        sv.largest = largest.get();
        rows.row_read = survey_row;
        rows.context = &sv;
        // Each call for row i goes to the caller's own rows.
        rows.row = [](void* c, std::size_t i) {
            const auto& v = *static_cast<survey*>(c);
            return v.row(v.context, i);
        };
    }
    const sysfile::equations_read r = sysfile::read_equations(in, rows, team);
    // The slots are merged only after a complete read with rows_told. *s.largest is only ever
    // raised, so a larger value it already held is kept.
    if (r.end == sysfile::equations_end::read && s.extent && r.rows_told)
        for (unsigned p = 0; p < team.size; ++p)
            *s.largest = std::max(*s.largest, largest[p * line_doubles]);
    return r;
}
