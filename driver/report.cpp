/*
 * Writes the --report block to standard error: a header naming the system file, then aligned label
 * and value lines. The outcome is settled from the record first. A run without a record stops
 * after the reason, one that never swept stops after the reading time, and one without a solution
 * stops before the residual and condition lines.
 */
#include "driver/report.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "driver/accuracy.h"
#include "driver/residual.h"
#include "driver/shell_quote.h"
#include "plan/words.h"

namespace {

// 4.6913 s as "4.69 s", 0.15712 s as "157 ms", 4523.4 s as "4523 s".
std::string time_text(double seconds)
{
    char text[32];
    if (seconds >= 100)
        std::snprintf(text, sizeof text, "%.0f s", seconds);
    else if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.3g s", seconds);
    else
        std::snprintf(text, sizeof text, "%.3g ms", seconds * 1000);
    return text;
}

void line(const char* label, const std::string& text)
{
    // The label is padded to 18 columns after two spaces, so that every value starts in the same
    // column.
    std::fprintf(stderr, "  %-18s %s\n", label, text.c_str());
}

bool blocked(const solve_record& r)
{
    return r.method == householder::solve_method::blocked;
}

std::string sweep_text(const solve_record& r)
{
    std::string text = time_text(r.sweep_seconds);
    // The rate is left out when the multiply-add count or the sweep time is zero, which avoids
    // dividing by zero; 1e10 multiply-adds in 4.69 s give 2e10 / 4.69 / 1e9, about 4.26 GFLOP/s.
    if (r.multiply_adds > 0 && r.sweep_seconds > 0) {
        char rate[96];
        std::snprintf(rate, sizeof rate, ", %.3g GFLOP/s (2 flops a multiply-add of %s)",
                      2 * r.multiply_adds / r.sweep_seconds / 1e9, blocked(r) ? "the products" : "H T");
        text += rate;
    }
    return text;
}

std::string method_text(const solve_record& r)
{
    return blocked(r) ? "blocked: panels of 128 reflections applied by matrix products"
                      : "explicit: each column's reflection applied as a matrix H";
}

// "2 threads", "2 processes of 2 threads", "6 processes (a 2x3 grid) of 1
// thread"; when fewer threads shared the
// sweep than were asked for, how many were asked and why: "1 thread of 2
// asked: the system is too small to share", "2 processes of 1 thread, 2
// asked: ...".
std::string shared_text(const solve_record& r, unsigned asked)
{
    std::string shared = std::to_string(r.threads) + (r.threads == 1 ? " thread" : " threads");
    // With several processes the thread count becomes the part of each process. With 6 processes
    // and process_rows 2, this gives "6 processes (a 2x3 grid) of 1 thread", with a comma added
    // when a shortfall follows.
    if (r.processes > 1)
        shared = std::to_string(r.processes) + " processes" +
                 (r.process_rows > 1 ? " (a " + std::to_string(r.process_rows) + "x" +
                                           std::to_string(r.processes / r.process_rows) + " grid)"
                                     : std::string()) +
                 " of " + shared + (r.threads < asked ? "," : "");
    if (r.threads < asked)
        shared += (r.processes > 1 ? " " : " of ") + std::to_string(asked) + " asked: " +
                  plan::team_shortfall(r.order, r.threads);
    return shared;
}

std::string residual_text(const run_facts& f)
{
    const residual& res = f.measured;
    if (!res.computed)
        return "not computed: " + res.why_not;
    char text[96];
    std::snprintf(text, sizeof text,
                  "%.2Le = max|b-Ax| / (max row sum|A| max|x| + max|b|)", res.relative);
    return text;
}

std::string condition_text(const solve_record& r)
{
    char text[96];
    std::snprintf(text, sizeof text, ">= %.3g = max|R(i,i)| / min|R(i,i)|", r.bound);
    return text;
}

// The estimate, and what it and the residual say of the digits of x: two
// lines, or one when it could not be made.
void estimate_lines(const run_facts& f)
{
    const solve_record& r = *f.record;
    using kind = householder::condition_estimate::kind;
    // A non-finite R gives no estimate, yet the accuracy line still follows when x went out of
    // range, judged with the measured residual.
    if (r.condition.what == kind::not_finite) {
        line("condition estimate", "not computed: R holds inf or NaN");
        if (r.out_of_range)
            line("accuracy", plan::accuracy_text(solution_accuracy(r, &f.measured)));
        return;
    }
    if (r.condition.what != kind::estimated)
        return;
    line("condition estimate", plan::condition_words(r.condition.value) + " = ||A|| ||A^-1|| in the 2-norm");
    line("accuracy", plan::accuracy_text(solution_accuracy(r, &f.measured)));
}

}  // namespace

std::string degeneracy_text(const solve_record& r)
{
    // first_zero counts from 0 and the text counts from 1, so a first_zero of 1 reads R(2,2).
    const std::string at = std::to_string(r.first_zero + 1);
    return "degenerate: R(" + at + "," + at + ") = 0, the first zero on the diagonal";
}

void write_report(const run_facts& f)
{
    // Flushing standard output first puts the console lines already written before the report when
    // both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: report on %s\n", program_name, shell_quoted(f.system_name).c_str());
    const solve_record* r = f.record;
    // A run counts as swept when any column was reflected, taken by the structured path, or
    // skipped.
    const bool swept = r && r->full + r->structured + r->skipped > 0;
    std::string outcome = "failed";
    // "Solved" needs a solution; without one, a first zero within the order makes the run
    // degenerate; every other case stays "failed".
    if (swept && r->x)
        outcome = "solved";
    else if (swept && r->first_zero < r->order)
        outcome = degeneracy_text(*r);
    if (outcome != "failed" && !f.failure.empty())
        outcome += "; not written";
    line("outcome", outcome);
    if (!f.failure.empty())
        line("reason", f.failure);
    if (!r)
        return;
    line("order", r->order ? std::to_string(r->order) : "not read");
    // The reading time is what remains of solve_system's time after the sweep time and the
    // record's write time are taken off.
    line("reading", time_text(f.solve_seconds - r->sweep_seconds - r->write_seconds));
    if (!swept)
        return;
    line("method", method_text(*r));
    if (blocked(*r))
        line("columns", std::to_string(r->full) + " reflected, " + std::to_string(r->skipped) + " skipped");
    else
        line("columns", std::to_string(r->full + r->structured) + " reflected (" +
                            std::to_string(r->structured) + " by the structured path), " +
                            std::to_string(r->skipped) + " skipped");
    line("sweep", sweep_text(*r));
    line("shared by", shared_text(*r, f.threads_asked));
    line("writing", time_text(r->write_seconds + f.close_seconds));
    if (!r->x)
        return;
    line("relative residual", residual_text(f));
    line("condition number", condition_text(*r));
    estimate_lines(f);
}

void measure_residual(run_facts& f)
{
    const solve_record& r = *f.record;
    f.measured = relative_residual(f.system, f.opened, r.x.get(), r.order);
}
