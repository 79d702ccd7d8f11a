#include "driver/progress.h"

#include <cstdio>
#include <string>

#include "driver/solve_system.h"
#include "driver/terminal_line.h"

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

// The longest of the line's forms that fits in `room` characters, from
//   hsolve_rows: solving, 42% done, 0:12 elapsed, about 0:16 left
// down to "42%"; nothing when even that does not fit.  `left` is empty
// while there is no estimate yet.
std::string fitted(std::size_t room, int percent, const std::string& elapsed, const std::string& left)
{
    const std::string name = std::string(program_name) + ": ";
    const std::string done = std::to_string(percent) + "%";
    const std::string forms[] = {
        name + "solving, " + done + " done, " + elapsed + " elapsed" +
            (left.empty() ? "" : ", about " + left + " left"),
        name + done + " done, " + elapsed + " elapsed" + (left.empty() ? "" : ", " + left + " left"),
        name + done + (left.empty() ? ", " + elapsed + " elapsed" : ", " + left + " left"),
        done + (left.empty() ? ", " + elapsed + " elapsed" : ", " + left + " left"),
        done,
    };
    for (const std::string& form : forms)
        if (form.size() <= room)
            return form;
    return "";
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
    const std::string left =
        share > 0.001 ? clock_text(seconds_between(line.sweep_start, now) * (1 - share) / share) : "";
    const std::string text = fitted(line_room(), static_cast<int>(share * 100), clock_text(elapsed), left);
    if (text.empty())
        return;
    draw_line(text);
    line.drawn = text.size();
    line.drawn_at = now;
}

void erase_progress_line(progress_line& line)
{
    if (!line.drawn)
        return;
    erase_line();
    line.drawn = 0;
}
