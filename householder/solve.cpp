/*
 * Ties together one solve: choosing the team size, allocating the per-system vectors and the
 * blocked workspace, building system_storage over them, reading the equations, timing the
 * triangularisation, and back-substituting and writing x. The storage holds raw pointers into
 * `vectors`, so that object must outlive it. With a solve_record, the sweep counts, the diagonal
 * summary, a condition estimate and the cost of cancellation are filled in as well. Failures are
 * turned into text here: a reason about memory (amounts named in decimal units), one about
 * threads, or a read failure.
 */
#include "householder/solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "householder/accuracy.h"
#include "householder/condition.h"
#include "householder/diagonal.h"
#include "householder/sweep.h"
#include "householder/team.h"
#include "householder/triangular.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

namespace householder {

unsigned team_size(std::size_t n, unsigned threads, kernel_path path)
{
    if (n < 2 || threads <= 1)
        return 1;
    // Computed in double, where n^2 (n - 1) cannot wrap the way a std::size_t product could.
    const double m = static_cast<double>(n);
    if (m * m * (m - 1) < default_shared_work)
        return 1;
    // One member per tile of the n - 1 columns after the first, capped at threads; with 64-column
    // tiles and n = 1000 that is ceil(999 / 64) = 16.
    const std::size_t tiles = (n - 1 + tile_columns(path) - 1) / tile_columns(path);
    return static_cast<unsigned>(std::min<std::size_t>(threads, tiles));
}

std::string team_shortfall(std::size_t n, unsigned members)
{
    if (members <= 1)
        return "the system is too small to share";
    return "the " + std::to_string(n - 1) + " columns after the first make only " +
           std::to_string(members) + " shares";
}

bool allocate_vectors(vectors& vec, std::size_t n, kernel_path path, unsigned members,
                      solve_method method, std::size_t rhs)
{
    vec.method = method;
    // With the blocked method, failing to get the workspace ends the call before anything else is
    // allocated.
    if (method == solve_method::blocked && !blocked::allocate_workspace(vec.blocked, n, path, members, rhs))
        return false;
    vec.b = allocate_doubles(n);
    vec.v = allocate_doubles(n);
    vec.w = allocate_doubles(n);
    // Each member's buffer on its own cache lines.
    vec.pack_stride = (pack_doubles(path, n) + 7) / 8 * 8;
    // When the product would not fit, pack stays null and the function returns false.
    if (size_fits(vec.pack_stride, members * sizeof(double)))
        vec.pack = allocate_doubles(vec.pack_stride * members);
    vec.extent = allocate_array<row_extent>(n);
    vec.candidates = allocate_array<std::size_t>(n);
    vec.support = allocate_array<std::size_t>(n);
    // No column cancels until the sweep has reached it.
    vec.cancellations = allocate_doubles(n);
    if (vec.cancellations)
        std::fill_n(vec.cancellations.get(), n, 0.0);
    return vec.b && vec.v && vec.w && vec.pack && vec.extent && vec.candidates && vec.support &&
           vec.cancellations;
}

system_storage make_storage(std::size_t n, matrix_ref a, matrix_ref h, matrix_ref t,
                            vectors& vec, kernel_path path, progress_hook progress,
                            team* crew)
{
    // width equals n and columns is null; every pointer is borrowed from vec, so vec must outlive
    // the storage.
    return {.n = n, .width = n, .columns = nullptr, .a = a, .h = h, .t = t,
            .b = vec.b.get(), .v = vec.v.get(), .w = vec.w.get(), .pack = vec.pack.get(),
            .pack_stride = vec.pack_stride,
            .extent = vec.extent.get(), .candidates = vec.candidates.get(),
            .support = vec.support.get(),
            .path = path, .structured_share = default_structured_share,
            .progress = progress, .crew = crew, .shared_work = default_shared_work,
            .exchange = {}, .method = vec.method, .blocked_work = &vec.blocked,
            .cancellations = vec.cancellations.get()};
}

namespace {

const char* const amount_units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};

// `bytes` in the largest unit under which it is at least 1, into `unit`.
long double scaled_amount(long double bytes, std::size_t& unit)
{
    long double amount = bytes;
    unit = 0;
    // Divides by 1000 until below 1000 or out of units: 2.5e9 bytes becomes 2.5 GB. The amount can
    // stay at 1000 or above in EB.
    while (amount >= 1000 && unit + 1 < std::size(amount_units)) {
        amount /= 1000;
        ++unit;
    }
    return amount;
}

}  // namespace

bool amount_nameable(long double bytes)
{
    std::size_t unit;
    // Nameable only when the amount fits below 1000 of some unit.
    return scaled_amount(bytes, unit) < 1000;
}

std::string amount_text(long double bytes)
{
    std::size_t unit;
    const long double amount = scaled_amount(bytes, unit);
    if (amount >= 1000)
        return "more memory than can be addressed";
    char text[64];
    // Three significant digits, for example "2.5 GB".
    std::snprintf(text, sizeof text, "%.3Lg %s", amount, amount_units[unit]);
    return text;
}

std::string storage_reason(std::size_t n, solve_method method)
{
    // Worked out in long double so that the count of matrices times n^2 doubles cannot wrap.
    const long double bytes =
        static_cast<long double>(matrices_held(method)) * sizeof(double) * static_cast<long double>(n) * n;
    return "order " + std::to_string(n) + " needs " + amount_text(bytes);
}

std::string team_reason(unsigned members)
{
    return "cannot start " + std::to_string(members) + " threads";
}

bool read_order(sysfile::scanner& in, std::size_t& n, std::string& reason)
{
    sysfile::read_failure failure;
    long order;
    if (!sysfile::read_order(in, order, &failure)) {
        reason = sysfile::read_reason(failure, 0, order);
        return false;
    }
    // n is set only when the read succeeds.
    n = static_cast<std::size_t>(order);
    return true;
}

bool read_equations(sysfile::scanner& in, const system_storage& s, sysfile::read_failure* failure)
{
    for (std::size_t i = 0; i < s.n; ++i) {
        if (!sysfile::read_equation(in, row_of(s.a, i, s.n), s.n, s.b[i], failure)) {
            if (failure)
                failure->row = i;
            return false;
        }
        // With the blocked method, each row is surveyed as it is read, while it is still fresh.
        if (s.method == solve_method::blocked)
            s.extent[i] = blocked::row_survey(row_of(s.a, i, s.n), s.n, s.blocked_work->largest);
    }
    return true;
}

void note_rows_surveyed(vectors& vec)
{
    // Only the blocked method's read surveys rows.
    vec.blocked.rows_surveyed = vec.method == solve_method::blocked;
}

void record_sweep(solve_record& record, const sweep_counts& counts, double seconds,
                  unsigned threads)
{
    record.sweep_seconds = seconds;
    record.threads = threads;
    record.full = counts.full;
    record.structured = counts.structured;
    record.skipped = counts.skipped;
    record.multiply_adds = counts.multiply_adds;
}

void record_diagonal(solve_record& record, const triangle_rows& r)
{
    const diagonal_summary d = summarise_diagonal(r);
    record.first_zero = d.first_zero;
    record.largest = d.largest;
    record.smallest = d.smallest;
}

void triangularise_recorded(const system_storage& s, solve_record* record)
{
    sweep_counts counts;
    // The counts go on a copy, so the caller's storage keeps its own counts pointer.
    system_storage counted = s;
    if (record)
        counted.counts = &counts;
    const auto start = std::chrono::steady_clock::now();
    triangularise(counted);
    if (record) {
        // The time covers triangularise alone; without a crew, one thread is recorded.
        record_sweep(*record, counts, seconds_since(start), s.crew ? s.crew->size : 1);
        record->method = s.method;
    }
}

bool allocate_condition_work(std::size_t n, std::unique_ptr<double[]>& work,
                             std::unique_ptr<std::size_t[]>& ends)
{
    // Both sizes are checked before they are multiplied.
    if (!size_fits(n, condition_work_doubles * sizeof(double)) ||
        !size_fits(n, condition_work_indices * sizeof(std::size_t)))
        return false;
    work = allocate_doubles(condition_work_doubles * n);
    ends = allocate_array<std::size_t>(condition_work_indices * n);
    return work && ends;
}

int solve_and_write(std::FILE* out, const system_storage& s, solve_record* record, int digits)
{
    triangularise_recorded(s, record);
    // The write clock starts after the sweep, so write_seconds leaves out the triangularisation.
    return finish_and_write(out, held_triangle(s), s.b, s.cancellations, record,
                            std::chrono::steady_clock::now(), digits, blocked::solution_exponent(s, 0));
}

// With a record, the condition estimate too: its work is obtained with x,
// before anything is written, so that a solve that cannot have it writes
// nothing.
int finish_and_write(std::FILE* out, const triangle_rows& r, const double* b,
                     const double* cancellations, solve_record* record,
                     std::chrono::steady_clock::time_point started, int digits, int x_exponent)
{
    if (record)
        record_diagonal(*record, r);
    // With a record, the first zero on the diagonal decides whether the system is degenerate;
    // without one, degenerate(r) decides. Either way the call returns 1 after writing the
    // degenerate result.
    if (record ? record->first_zero < r.n : degenerate(r)) {
        sysfile::write_degenerate(out);
        if (record)
            record->write_seconds = seconds_since(started);
        return 1;
    }

    std::unique_ptr<double[]> x = allocate_doubles(r.n);
    std::unique_ptr<double[]> work;
    std::unique_ptr<std::size_t[]> ends;
    if (!x || (record && !allocate_condition_work(r.n, work, ends)))
        return -1;
    back_substitute(r, b, 1, x.get());
    // x is scaled back by 2^x_exponent after the substitution; an exponent of 0 skips the loop.
    if (x_exponent != 0)
        for (std::size_t i = 0; i < r.n; ++i)
            x[i] = std::scalbn(x[i], x_exponent);
    sysfile::write_solution(out, x.get(), r.n, digits);
    if (record) {
        // The condition and cancellation figures are formed only after x is written, and x is then
        // moved into the record.
        record->condition =
            estimate_condition(r, r.n, record->largest, record->smallest, work.get(), ends.get());
        record->cancellation = cost_of_cancellation(cancellations, r, x.get(), record->largest);
        record->write_seconds = seconds_since(started);
        record->x = std::move(x);
    }
    return 1;
}

}  // namespace householder
