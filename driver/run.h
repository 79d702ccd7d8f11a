// The console driver that every program runs from its main: it settles
// the two file names, opens the files, runs solve_system, reports the
// outcome and, in listing mode, echoes both files.  Returns the exit
// status.
#pragma once

int run_driver(int argc, char** argv);
