// What SIGINT, SIGTERM and SIGHUP do to a run under way: the progress line
// is erased, the solution file emptied where it is a regular file (its
// first bytes may have reached the disk: a number cut short must never
// pass for a value), and then the signal takes the effect it had before,
// whose default ends the process with the signal's status.  Signals that
// were ignored stay ignored.  So a run ended by a signal leaves the
// solution file empty, whenever the signal comes, up to the moment the
// file is whole and closed.  A solution file that is no regular file (a
// FIFO, a terminal, standard output) cannot be emptied: it keeps what was
// written before the signal, which may end in a line cut short.
#pragma once

// From now on the signals end the run so, on whichever thread they land
// (the thread that calls this one acts on them); `solution` is the
// solution file's descriptor, which is duplicated (-1: none), and `erase`
// whether a progress line may be shown.
void end_run_on_signals(int solution, bool erase);

// The solution file is whole and closed: the signals take their earlier
// effect again, and the duplicate is closed.
void restore_signals();
