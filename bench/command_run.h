// One whole run of a command as a child process, timed.
#pragma once

#include <string>
#include <vector>

struct command_timing {
    double wall = 0, cpu = 0;  // seconds: from before fork to after wait; user + system
    bool ok = false;           // started, and exited with 0
};

// Runs command[0] (looked up on PATH) with the rest as its arguments,
// standard input as it is, standard output thrown away, and standard error
// thrown away or, when `error_path` is given, written to that file.
command_timing run_command(const std::vector<std::string>& command, const char* error_path = nullptr);
