#include "householder/blocked/team_rows.h"

#include <algorithm>
#include <cstring>

#include "householder/blocked/apply_shared.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/products.h"

namespace householder::blocked {

namespace {

// A member's side of the gathers: every member writes its doubles into
// the area of this round, after those of the members before it, meets the
// others and copies the whole area out.  The rounds take the two areas in
// turn: a member writes an area again only two meetings later, when every
// member has copied it out.
struct member_gather {
    team* crew;
    unsigned member;
    double* areas[2];
    unsigned round = 0;
};

void gather_in_team(void* context, const double* mine, std::size_t count, const std::size_t* counts, double* all)
{
    auto& g = *static_cast<member_gather*>(context);
    double* area = g.areas[g.round++ & 1];
    std::size_t start = 0, total = 0;
    for (unsigned r = 0; r < g.crew->size; ++r) {
        if (r == g.member)
            start = total;
        total += counts[r];
    }
    std::memcpy(area + start, mine, count * sizeof(double));
    meet(g.crew);
    std::memcpy(all, area, total * sizeof(double));
}

constexpr std::size_t PW = panel_width;

// A member's sharing of the set's rows, its buffers, and its side of the
// gathers; its own tau, T, G and a block's chunks.
struct member_rows {
    member_gather gathers;
    row_sharing share;
    double* tau;
    double* t;
    double* g;
    std::size_t* block_chunks;
};

void share_rows(const team_panel& t, unsigned member, unsigned members, member_rows& m)
{
    const team_row_buffers& f = *t.f;
    double* d = f.doubles.get() + member * f.doubles_each;
    std::size_t* x = f.indices.get() + member * f.indices_each;
    m.gathers = {t.crew, member, {f.areas.get(), f.areas.get() + f.area}};
    row_sharing& share = m.share;
    share.parts = members;
    share.part = member;
    share.gather = gather_in_team;
    share.context = &m.gathers;
    share.partials = d;
    share.gathered = d + f.partials;
    share.up = share.gathered + f.gathered;
    share.column = share.up + f.up;
    m.tau = share.column + f.column;
    m.t = m.tau + PW;
    m.g = m.t + PW * PW;
    share.positions = x;
    share.rows = x + f.order;
    m.block_chunks = x + 2 * f.order;
    share.tally = x + 3 * f.order + 1;
}

struct factor_job {
    reflector_set p;
    const team_panel* t;
    reflector_set result;
};

void factor_member(void* context, unsigned member, unsigned members)
{
    auto& job = *static_cast<factor_job*>(context);
    const team_panel& t = *job.t;
    member_rows m;
    share_rows(t, member, members, m);
    reflector_set p = job.p;
    if (member != 0) {
        p.tau = m.tau;
        p.t = m.t;
    }
    const std::size_t count = p.rows.count;
    for (std::size_t q = 0; q < count; ++q)
        if (row_holder(p.rows[q], members) == member)
            std::memcpy(p.columns + q * PW, row_of(t.a, p.rows[q], t.width) + t.j0, p.nb * sizeof(double));
    factor_panel_shared(t.path, p, {t.u, t.block_u, m.block_chunks, m.g, t.work + member * t.work_stride},
                        m.share);
    if (p.applies)
        for (std::size_t q = 0; q < count; ++q)
            if (row_holder(p.rows[q], members) == member)
                std::memcpy(row_of(t.a, p.rows[q], t.width) + t.j0, p.columns + q * PW, p.nb * sizeof(double));
    // U the rows' way, from every member's rows of P.
    meet(t.crew);
    if (p.applies)
        pack_reflector_rows(t.path, p, t.u, member, members);
    if (member == 0)
        job.result = p;
}

struct apply_job {
    const reflector_set* p;
    const team_panel* t;
    std::size_t cols;
    double* b;
    std::size_t b_stride, rhs;
};

void apply_member(void* context, unsigned member, unsigned members)
{
    const auto& job = *static_cast<apply_job*>(context);
    const team_panel& t = *job.t;
    member_rows m;
    share_rows(t, member, members, m);
    double* work = t.work + member * t.work_stride;
    const auto apply = [&](const view& c, std::size_t cols) {
        for (std::size_t c0 = 0; c0 < cols; c0 += rows_shared_columns)
            apply_set_shared(t.path, *job.p, t.u, view{c.ref, c.ld, c.r0, c.c0 + c0}, job.p->rows,
                             std::min(rows_shared_columns, cols - c0), work, m.share);
    };
    apply(view{t.a, t.width, 0, t.j0}, job.cols);
    if (job.b)
        apply(view{{nullptr, job.b}, job.b_stride, 0, 0}, job.rhs);
}

}  // namespace

bool allocate_team_rows(team_row_buffers& f, kernel_path path, std::size_t order, unsigned members,
                        storage_tally* tally)
{
    const shared_buffer_sizes s = team_sharing_buffers(path, order);
    f.members = members;
    f.order = order;
    f.partials = s.partials;
    f.gathered = s.partials + 4 * members;
    // U over a member's rows: whole chunks, one in `members` of them, so
    // at most order / members + 2 chunk_rows rows.
    f.up = team_sharing_buffers(path, order / members + 2 * chunk_rows).up;
    f.column = s.column;
    f.doubles_each = (f.partials + f.gathered + f.up + f.column + PW + 2 * PW * PW + 7) / 8 * 8;
    f.indices_each = 3 * order + 1 + 4 * members;
    f.area = f.gathered;
    if (!size_fits(f.doubles_each, members * sizeof(double)) || !size_fits(f.indices_each, members))
        return false;
    f.doubles = allocate_doubles(f.doubles_each * members, tally);
    f.indices = allocate_array<std::size_t>(f.indices_each * members, tally);
    f.areas = allocate_doubles(2 * f.area, tally);
    return f.doubles && f.indices && f.areas;
}

void factor_in_team(reflector_set& p, const team_panel& t)
{
    factor_job job{p, &t, {}};
    run_job(t.crew, {factor_member, &job});
    p = job.result;
}

void apply_in_team(const reflector_set& p, const team_panel& t, std::size_t cols, double* b, std::size_t b_stride,
                   std::size_t rhs)
{
    apply_job job{&p, &t, cols, b, b_stride, rhs};
    run_job(t.crew, {apply_member, &job});
}

}  // namespace householder::blocked
