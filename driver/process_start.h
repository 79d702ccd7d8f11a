// What a run makes sure of before it opens any file.
//
// - Descriptors 0, 1 and 2 are open.  One that is closed (as after `>&-`)
//   is opened on /dev/null; otherwise the first file the run opens would
//   take its number and receive the console lines or the report.
// - SIGXFSZ is ignored.  A write beyond the file-size limit (`ulimit -f`)
//   then fails as any other write does, and the run reports it and empties
//   the solution file, instead of being killed with part of it written.
#pragma once

// False, with errno set, when a closed descriptor cannot be opened on
// /dev/null: then the run must not go on.
bool prepare_process();
