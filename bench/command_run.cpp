/*
 * Runs a command in a forked child and times it. The child's standard output goes to /dev/null,
 * and its standard error goes to /dev/null or to the given file. The parent waits with wait4 so
 * that it gets the child's resource usage along with its status. The result holds three things:
 * wall time from before the fork to after the wait, the child's user plus system CPU time, and
 * whether the child exited with status 0.
 */
#include "command_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// Points descriptor `target` at `path` (opened for writing, emptied).
bool redirect(int target, const char* path)
{
    // O_TRUNC empties any earlier contents, so an error file holds only this run's output.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    // After dup2 the target descriptor holds the file, so the original descriptor can be closed
    // either way.
    const bool ok = dup2(fd, target) >= 0;
    close(fd);
    return ok;
}

}  // namespace

command_timing run_command(const std::vector<std::string>& command, const char* error_path)
{
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    // In the child, a failed redirection or a failed execvp exits with 127, which the parent
    // reports as not ok.
    if (pid == 0) {
        if (!redirect(1, "/dev/null") || !redirect(2, error_path ? error_path : "/dev/null"))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return {};
    command_timing t;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // CPU time is the seconds fields summed plus the microsecond fields summed times 1e-6.
    t.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return t;
}
