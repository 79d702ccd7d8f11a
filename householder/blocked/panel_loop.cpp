#include "householder/blocked/panel_loop.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "householder/blocked/apply_shared.h"
#include "householder/blocked/column_deal.h"
#include "householder/blocked/factor.h"
#include "householder/blocked/products.h"
#include "householder/blocked/team_rows.h"

namespace householder::blocked {

namespace {

constexpr std::size_t PW = panel_width;

// The placement of one worker that holds every column.
bool holds_all(void*, std::size_t k0, std::size_t& j0)
{
    j0 = k0;
    return true;
}

std::size_t all_from(void*, std::size_t k)
{
    return k;
}

void nothing_to_reuse(void*, int) {}
void nothing_to_send(void*, const reflector_set&, int) {}
void nothing_to_poll(void*) {}

const placement everything_here{holds_all, all_from, nothing_to_reuse, nothing_to_send, nullptr,
                                nothing_to_poll, nullptr};

// What factoring a panel of `count` rows and nb columns weighs against
// applying one to a column of those rows (2 count nb multiply-adds), per
// count nb^2: its reflections, two passes over the block's rows for each,
// at a third of the products' rate or less, then G, T and the blocks'
// products (measured on the test machine: 5.3).
constexpr double factoring_weight = 5.3;

// A team factoring a panel together is slower than its size would have it
// (a meeting for each gather).
constexpr double team_factoring_yield = 0.8;

// Whether the team can share a set's rows (team_rows.h): a team of more
// than one, with its buffers, in the sweep of one process (a grid shares
// rows among its processes its own way).
bool team_shares_rows(const loop_settings& with, const placement& place)
{
    return with.crew && with.crew->size > 1 && !place.factor && !place.apply &&
           with.w->team_rows.members == with.crew->size;
}

// Whether the team factors a panel of `count` rows and nb columns
// together: it can, and the factoring is worth the meetings, about three
// for each reflector: count nb^2 at least 16 times the products that make a
// column worth sharing (sweep.h: shared_work), some 2000 rows of a full
// panel by default.
bool team_factors(const loop_settings& with, const placement& place, std::size_t count, std::size_t nb)
{
    return team_shares_rows(with, place) &&
           static_cast<double>(count) * static_cast<double>(nb * nb) >= 16 * with.shared_work;
}

// Whether member 0 is to factor the next panel (nb columns over about
// `count` rows) while the team updates `rest` columns (look-ahead), rather
// than the team updating them all and then factoring that panel together:
// the shorter path of the two, as the weights have it.
bool look_ahead_pays(const loop_settings& with, const placement& place, std::size_t count, std::size_t nb,
                     std::size_t rest)
{
    if (!team_factors(with, place, count, nb))
        return true;
    const double members = with.crew->size;
    const double factor = factoring_weight * static_cast<double>(count) * static_cast<double>(nb * nb);
    const auto apply = [&](double cols) { return 2 * static_cast<double>(count) * static_cast<double>(nb) * cols; };
    const double ahead = std::max(factor + apply(static_cast<double>(nb)),
                                  (factor + apply(static_cast<double>(rest))) / members);
    const double together = factor / (members * team_factoring_yield) + apply(static_cast<double>(rest)) / members;
    return ahead <= together;
}

// Panel k0, held here from column j0, factored in store s: its rows found,
// copied into P, factored (factor.h) and, where it reflects something,
// copied back; then sent.  On the thread of member 0, whose buffer it
// uses, or by the whole team where it is free and team_factors says so.
reflector_set factor_here(const held_columns& h, const placement& place, const loop_settings& with,
                          std::size_t k0, std::size_t j0, int s, bool team_free)
{
    workspace& w = *with.w;
    if (place.factor)
        return place.factor(place.context, h, k0, j0, w, s);
    panel_store& store = w.panels[s];
    place.reuse(place.context, s);
    reflector_set p = stored_panel(store, h.columns, k0);
    p.rows = index_set(store.rows.get(),
                       reached_rows(h.a, h.width, h.rows, h.extent, k0, j0, p.nb, store.rows.get()));
    p.chunks = chunk_boundaries(p.rows, store.chunk_starts.get());
    if (team_free && team_factors(with, place, p.rows.count, p.nb)) {
        factor_in_team(p, {with.crew, with.path, h.a, h.width, j0, store.u.get(), w.block_u.get(), w.work.get(),
                           w.work_stride, &w.team_rows});
        place.send(place.context, p, s);
        return p;
    }
    for (std::size_t q = 0; q < p.rows.count; ++q)
        std::memcpy(p.columns + q * PW, row_of(h.a, p.rows[q], h.width) + j0, p.nb * sizeof(double));
    factor_panel(with.path, p, {store.u.get(), w.block_u.get(), w.block_chunks.get(), w.g.get(), w.work.get()});
    if (p.applies)
        for (std::size_t q = 0; q < p.rows.count; ++q)
            std::memcpy(row_of(h.a, p.rows[q], h.width) + j0, p.columns + q * PW, p.nb * sizeof(double));
    place.send(place.context, p, s);
    return p;
}

// A panel applied to the held columns from `from` to `end` and to B where
// it is held.  Member 0 first applies it to the next panel's columns when
// they are held here and factors that panel into the other store; then
// every member takes B, if no other has, and runs of the remaining
// columns as they come (column_deal.h), member 0 polling between its runs.
struct update {
    const held_columns* h;
    const placement* place;
    const loop_settings* with;
    const reflector_set* p;
    const double* u;
    std::size_t from;
    bool own_next;
    std::size_t next_k0, next_j0;
    int next_store;
    reflector_set next;          // factored by member 0
    std::size_t shared_from;     // where the dealt columns begin
    column_deal columns;         // shared_from .. end
    std::atomic<bool> b_taken{false};
};

// Set p applied to `cols` columns of c: here, or by the workers that share
// the rows.
void apply_here(const update& job, const view& c, std::size_t cols, double* work)
{
    if (job.place->apply)
        job.place->apply(job.place->context, *job.p, job.u, c, cols, work);
    else
        apply_set(job.with->path, *job.p, job.u, c, job.p->rows, cols, work);
}

void update_member(void* context, unsigned member, unsigned)
{
    update& job = *static_cast<update*>(context);
    const held_columns& h = *job.h;
    const loop_settings& with = *job.with;
    const workspace& w = *with.w;
    double* work = w.work.get() + member * w.work_stride;
    if (member == 0 && job.own_next) {
        apply_here(job, view{h.a, h.width, 0, job.from}, job.shared_from - job.from, work);
        job.next = factor_here(h, *job.place, with, job.next_k0, job.next_j0, job.next_store, false);
    }
    if (h.b && !job.b_taken.exchange(true, std::memory_order_relaxed))
        apply_here(job, view{{nullptr, h.b}, h.b_stride, 0, 0}, h.rhs, work);
    for (std::size_t first, count; job.columns.take(first, count);) {
        apply_here(job, view{h.a, h.width, 0, first}, count, work);
        if (member == 0)
            job.place->poll(job.place->context);
    }
}

// The work of column k, as the progress counts it.
double column_work(const held_columns& h, std::size_t k)
{
    return static_cast<double>(h.rows - k) * static_cast<double>(h.columns - k);
}

void report(const loop_settings& with, double done, double total)
{
    if (with.progress.report)
        with.progress.report(with.progress.context, total > 0 ? std::min(1.0, done / total) : 1.0);
}

// What panel p did, into the counts: its columns reflected and skipped.
void count_panel(const loop_settings& with, const reflector_set& p)
{
    if (!with.counts)
        return;
    for (std::size_t j = 0; j < p.nb; ++j)
        ++(p.tau[j] != 0.0 ? with.counts->full : with.counts->skipped);
}

}  // namespace

double survey_held(const held_columns& h, workspace& w)
{
    if (w.rows_surveyed)
        return w.largest;
    w.largest = 0;
    for (std::size_t i = 0; i < h.rows; ++i)
        if (holds_row(h, i))
            h.extent[i] = row_survey(row_of(h.a, i, h.width), h.width, w.largest);
    return w.largest;
}

void scale_held(const held_columns& h, workspace& w, double largest)
{
    w.a_exponent = scale_exponent(largest, h.rows);
    if (w.a_exponent > 0)
        for (std::size_t i = 0; i < h.rows; ++i) {
            if (!holds_row(h, i))
                continue;
            double* r = row_of(h.a, i, h.width);
            for (std::size_t c = 0; c < h.width; ++c)
                r[c] = std::scalbn(r[c], -w.a_exponent);
        }
    for (std::size_t j = 0; h.b && j < h.rhs; ++j)
        w.b_exponents[j] = scale_column(h.b + j, h.b_stride, h.rows);
    if (w.log)
        w.log->a_exponent = w.a_exponent;
}

void sweep_panels(const held_columns& h, const placement* where, const loop_settings& with)
{
    const placement& place = where ? *where : everything_here;
    workspace& w = *with.w;
    const std::size_t n = h.columns;
    double total = 0, done = 0;
    for (std::size_t k = 0; k < n; ++k)
        total += column_work(h, k);
    report(with, 0, total);

    // Each panel is applied while the holder of the next one factors it:
    // the first panel alone is factored before.
    int store = 0;
    std::size_t j0 = 0;
    reflector_set p = place.holds(place.context, 0, j0) ? factor_here(h, place, with, 0, j0, 0, true)
                                                        : place.receive(place.context, 0, w, 0);
    for (std::size_t k0 = 0;;) {
        const std::size_t k1 = k0 + p.nb;
        const bool more = k1 < n;
        if (w.log)
            keep_panel(*w.log, p);
        count_panel(with, p);
        std::size_t next_j0 = 0;
        const bool own_next = more && place.holds(place.context, k1, next_j0);
        bool factored = false;
        reflector_set after;
        if (p.applies) {
            const std::size_t from = place.first_held(place.context, k1);
            const std::size_t end = place.reach ? place.reach(place.context, h, p, from)
                                                : reached_end(h.a, h.width, h.extent, p.rows, from);
            const std::size_t next_nb = std::min(PW, n - k1);
            const bool ahead =
                own_next && look_ahead_pays(with, place, p.rows.count - std::min(p.rows.count, p.nb), next_nb,
                                            end - from + (h.b ? h.rhs : 0));
            const std::size_t shared_from = ahead ? std::clamp(from + next_nb, from, end) : from;
            const double count = static_cast<double>(p.rows.count);
            const double products = count * static_cast<double>(p.nb) *
                                    (2.0 * static_cast<double>(end - from + (h.b ? h.rhs : 0)) + p.nb);
            const bool shared = with.crew && with.crew->size > 1 && products >= with.shared_work && !place.apply;
            update job{&h, &place, &with, &p, w.panels[store].u.get(), from, ahead, k1, next_j0, 1 - store, {},
                       shared_from, column_deal(shared_from, end, shared ? with.crew->size : 1)};
            // Columns too few to give each member a run are shared by rows.
            if (shared && !ahead && end - from <= rows_shared_columns && team_shares_rows(with, place))
                apply_in_team(p,
                              {with.crew, with.path, h.a, h.width, from, w.panels[store].u.get(), nullptr,
                               w.work.get(), w.work_stride, &w.team_rows},
                              end - from, h.b, h.b_stride, h.rhs);
            else if (shared)
                run_job(with.crew, {update_member, &job});
            else
                update_member(&job, 0, 1);
            if (with.counts)
                with.counts->multiply_adds += products;
            if (ahead) {
                after = job.next;
                factored = true;
            }
        }
        for (std::size_t k = k0; k < k1; ++k)
            done += column_work(h, k);
        report(with, done, total);
        if ((with.stop && *with.stop) || !more)
            return;
        store = 1 - store;
        if (own_next && !factored)
            after = factor_here(h, place, with, k1, next_j0, store, true);
        else if (!own_next)
            after = place.receive(place.context, k1, w, store);
        p = after;
        k0 = k1;
    }
}

}  // namespace householder::blocked
