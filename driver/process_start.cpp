/*
 * Makes sure descriptors 0 to 2 are open and then ignores SIGXFSZ. A closed descriptor is reopened
 * on /dev/null, read-only for 0 and write-only for 1 and 2. The first failure stops the loop.
 */
#include "driver/process_start.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

bool prepare_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is taken: this one, as those below are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0)
            return false;
        if (opened != fd) {
            const int moved = dup2(opened, fd);
            // errno is saved before close, so a failed dup2 leaves its own error for the caller.
            const int error = errno;
            close(opened);
            if (moved != fd) {
                errno = error;
                return false;
            }
        }
    }
    signal(SIGXFSZ, SIG_IGN);
    return true;
}
