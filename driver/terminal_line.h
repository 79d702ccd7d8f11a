// One line of text on standard error, a terminal, drawn over itself: it
// never takes more than the terminal's width, and it is erased when the
// run ends normally or by SIGINT, SIGTERM or SIGHUP.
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

// From now on SIGINT, SIGTERM and SIGHUP, on whichever thread they land,
// first erase the line, then take the effect they had before (the
// default one ends the process, which its exit status shows).  Signals
// that were ignored stay ignored.  Called by the thread that draws.
void erase_line_on_signals();

// The signals' earlier handling, back.
void restore_signals();
