// The progress line: while the sweep of a long run goes on, one line on
// standard error that tells the share of the work done, the time elapsed
// and an estimate of the time left, drawn over itself a few times a second,
// shortened to fit the terminal's width, and erased when the sweep ends or
// a signal ends the run (driver/terminal_line.h).  Only for a person at a
// terminal.
#pragma once

#include <chrono>
#include <cstddef>

struct progress_line {
    std::chrono::steady_clock::time_point run_start;    // the run began
    std::chrono::steady_clock::time_point sweep_start;  // the first report
    std::chrono::steady_clock::time_point drawn_at;     // the line was last drawn
    bool started = false;
    std::size_t drawn = 0;  // characters of the line on the terminal
};

// A line for a run that began now.
progress_line start_progress_line();

// The sweep's report (solve_notes::progress): `line` is a progress_line.
void report_progress(void* line, double share);

// Erases the line if it is on the terminal.
void erase_progress_line(progress_line& line);
