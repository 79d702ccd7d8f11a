// One line of text on standard error, a terminal, drawn over itself: it
// never takes more than the terminal's width, and it is erased when the
// run ends normally or by SIGINT, SIGTERM or SIGHUP (driver/signal_end.h).
#pragma once

#include <cstddef>
#include <string>

// The characters a line may take now: the terminal's width less three, so
// that the cursor never wraps and an echoed "^C" lands on the same line;
// 77 when the terminal does not tell its width.
std::size_t line_room();

// Draws `text` (at most line_room() characters, no control bytes) over the
// line shown.  Only one thread draws.
void draw_line(const std::string& text);

// Erases the line if one is shown.
void erase_line();

// Erases the line from a signal handler (async-signal-safe), the "^C" the
// terminal may have echoed after it too; ready_erasure() must have been
// called before any signal can come.
void erase_line_in_signal();
void ready_erasure();
