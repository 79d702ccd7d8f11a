// Closing the solution file: it holds the whole solution (or the
// degeneracy line), or nothing.
#pragma once

#include <cstdio>

// Flushes and closes `out`, which the solver has written.  Returns 0 when
// everything written reached the file, or else the error (an errno value)
// of the write, flush or close that failed; then a regular file is emptied,
// as after any other failure, so that no part of a solution passes for one.
// A pipe or a device cannot be emptied: the failure is only reported.
int close_solution(std::FILE* out);
