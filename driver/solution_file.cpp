#include "driver/solution_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int close_solution(std::FILE* out)
{
    // A descriptor of its own, still open after fclose, to empty the file
    // through when the close itself reports the failure.
    const int fd = dup(fileno(out));
    errno = 0;
    int error = 0;
    if (std::fflush(out) != 0)
        error = errno != 0 ? errno : EIO;
    else if (std::ferror(out))
        error = EIO;  // a write failed earlier; what it said is gone
    errno = 0;
    if (std::fclose(out) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    if (fd >= 0) {
        struct stat st;
        // Should this fail too, the failure is still reported.
        if (error != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        }
        close(fd);
    }
    return error;
}
