/*
 * Turns the caller's settings or options into an asked value, writes a summary out to the size the
 * caller declared, rebuilds an accuracy warning from a written summary, and forwards solver
 * progress to the caller's callbacks. The size fields of hsolve_settings and hsolve_summary let
 * shorter or longer structures be accepted: only the bytes both sides know are read or written.
 */
#include "library/settings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "householder/cores.h"
#include "plan/finish.h"
#include "plan/words.h"

namespace hsolve_library {

namespace {

// The one place that says which methods this library can run.
bool method_available(hsolve_method method)
{
    return method == HSOLVE_METHOD_EXPLICIT || method == HSOLVE_METHOD_BLOCKED;
}

// An enumeration's field as the caller stored it: from C any int, which
// C++ may not load as the enumeration.
template <class E>
int stored(const E& field)
{
    // The memcpy covers the whole field only because the field is int-sized.
    static_assert(sizeof(E) == sizeof(int));
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

void relay(void* context, double share)
{
    static_cast<progress_relay*>(context)->tell(share);
}

}  // namespace

asked from_options(const hsolve_options* options)
{
    asked a;
    if (options) {
        // Any count of 1 or less, zero included, asks for one thread.
        a.threads = options->threads > 1 ? options->threads : 1;
        a.told = options->progress;
        a.context = options->context;
    }
    return a;
}

bool from_settings(const hsolve_settings* settings, asked& out)
{
    // Starting from the defaults keeps them for any field that lies beyond a shorter caller's
    // size.
    hsolve_settings s = HSOLVE_SETTINGS_INIT;
    if (settings) {
        const std::size_t given = settings->size;
        // The declared size must at least cover the size field itself, so a size of 0 is refused.
        if (given < sizeof s.size)
            return false;
        // A later version's fields must be left at zero, their default.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(settings);
        // For example, a given size of sizeof s plus 8 needs those 8 trailing bytes all zero.
        for (std::size_t i = sizeof s; i < given; ++i)
            if (bytes[i] != 0)
                return false;
        std::memcpy(&s, settings, std::min(given, sizeof s));
    }
    const int layout = stored(s.layout), method = stored(s.method);
    if ((layout != HSOLVE_ROW_MAJOR && layout != HSOLVE_COLUMN_MAJOR) ||
        (method != HSOLVE_METHOD_EXPLICIT && method != HSOLVE_METHOD_BLOCKED) ||
        !method_available(static_cast<hsolve_method>(method)))
        return false;
    out = asked{};
    // A thread count of 0 means the cores usable here.
    out.threads = s.threads == 0 ? householder::usable_cores() : s.threads;
    out.layout = s.layout;
    out.method = s.method;
    out.progress = s.progress;
    out.context = s.context;
    return true;
}

bool summary_writable(const hsolve_summary* summary)
{
    return !summary || summary->size >= sizeof summary->size;
}

void write_summary(hsolve_summary* summary, const hsolve_report& report, hsolve_method method,
                   const householder::expected_accuracy* accuracy)
{
    if (!summary)
        return;
    // The summary is built whole and then copied only up to the caller's size, with that size
    // written back unchanged.
    hsolve_summary full{};
    full.size = summary->size;
    full.report = report;
    full.method = method;
    full.backward_error = accuracy ? accuracy->backward_error : 0.0;
    // A value of -1 marks that no accuracy was judged; summary_warning gives no warning for it.
    full.expected_digits = accuracy ? accuracy->digits : -1;
    full.accuracy_causes = accuracy ? (accuracy->ill_conditioned ? HSOLVE_ILL_CONDITIONED : 0u) |
                                          (accuracy->lost_accuracy ? HSOLVE_LOST_ACCURACY : 0u) |
                                          (accuracy->out_of_range ? HSOLVE_OUT_OF_RANGE : 0u)
                                    : 0u;
    // The order itself means no cancellation, since summary_warning reads a column below the order
    // as cancelled.
    full.cancellation_column = accuracy && accuracy->cancelled ? accuracy->column : report.order;
    std::memcpy(summary, &full, std::min(summary->size, sizeof full));
}

std::string summary_warning(const hsolve_summary& summary)
{
    // A summary too short to hold the last field, or one with no judged digits, gives an empty
    // warning.
    if (summary.size < offsetof(hsolve_summary, cancellation_column) + sizeof summary.cancellation_column ||
        summary.expected_digits < 0)
        return "";
    householder::expected_accuracy a;
    a.digits = summary.expected_digits;
    a.backward_error = summary.backward_error;
    a.ill_conditioned = (summary.accuracy_causes & HSOLVE_ILL_CONDITIONED) != 0;
    a.lost_accuracy = (summary.accuracy_causes & HSOLVE_LOST_ACCURACY) != 0;
    a.out_of_range = (summary.accuracy_causes & HSOLVE_OUT_OF_RANGE) != 0;
    a.cancelled = summary.cancellation_column < summary.report.order;
    a.column = summary.cancellation_column;
    return plan::accuracy_warning(a, summary.report.condition_estimate, plan::warned_digits);
}

void progress_relay::tell(double share)
{
    // The told callback takes precedence and cannot stop the solve; once progress returns nonzero,
    // stopped is set and progress is not called again.
    if (what.told)
        what.told(what.context, share);
    else if (what.progress && !stopped)
        stopped = what.progress(what.context, share) != 0;
}

householder::progress_hook progress_relay::hook()
{
    // The hook carries this, so the relay must outlive the solve it is passed to.
    if (!what.told && !what.progress)
        return {};
    return {relay, this};
}

}  // namespace hsolve_library
