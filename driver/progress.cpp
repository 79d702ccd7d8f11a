#include "driver/progress.h"

#include <cstdio>
#include <string>

#include "driver/solve_system.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double first_after = 1.0;     // seconds of the run before the line shows
constexpr double redraw_after = 0.25;   // seconds between two drawings, at least

double seconds_between(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// 75 s as "1:15", 3725 s as "1:02:05".
std::string clock_text(double seconds)
{
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

progress_line start_progress_line()
{
    progress_line line;
    line.run_start = clock_type::now();
    return line;
}

void report_progress(void* context, double share)
{
    auto& line = *static_cast<progress_line*>(context);
    const auto now = clock_type::now();
    if (!line.started) {
        line.started = true;
        line.sweep_start = now;
    }
    if (share >= 1.0) {
        erase_progress_line(line);
        return;
    }
    const double elapsed = seconds_between(line.run_start, now);
    if (elapsed < first_after || (line.drawn && seconds_between(line.drawn_at, now) < redraw_after))
        return;

    // The time left at the sweep's pace so far.
    std::string text = std::string(program_name) + ": solving, " +
                       std::to_string(static_cast<int>(share * 100)) + "% done, " +
                       clock_text(elapsed) + " elapsed";
    if (share > 0.001)
        text += ", about " + clock_text(seconds_between(line.sweep_start, now) * (1 - share) / share) + " left";
    const std::size_t length = text.size();
    if (length < line.drawn)
        text.append(line.drawn - length, ' ');
    std::fprintf(stderr, "\r%s", text.c_str());
    std::fflush(stderr);
    line.drawn = length;
    line.drawn_at = now;
}

void erase_progress_line(progress_line& line)
{
    if (!line.drawn)
        return;
    std::fprintf(stderr, "\r%s\r", std::string(line.drawn, ' ').c_str());
    std::fflush(stderr);
    line.drawn = 0;
}
