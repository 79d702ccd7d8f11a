#include "driver/signal_end.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "driver/terminal_line.h"

namespace {

constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

pthread_t acting;
struct sigaction before[std::size(caught)];
bool catching = false;
bool erasing = false;
// The solution file's own descriptor, -1 when there is none to empty: the
// handler reads it, so it is atomic and never locks.
std::atomic<int> solution_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe throughout.  One thread acts, the one that draws the
// progress line, so that the erasure cannot come between the bytes of a
// line it is writing: a signal that lands on another thread is passed on
// to it.
void on_signal(int signal)
{
    if (!pthread_equal(pthread_self(), acting)) {
        pthread_kill(acting, signal);
        return;
    }
    const int saved = errno;
    if (erasing)
        erase_line_in_signal();
    if (const int fd = solution_fd.exchange(-1); fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
        }
    }
    for (std::size_t i = 0; i < std::size(caught); ++i)
        if (caught[i] == signal)
            sigaction(signal, &before[i], nullptr);
    errno = saved;
    // Blocked until this handler returns; then it acts as it did before.
    raise(signal);
}

}  // namespace

void end_run_on_signals(int solution, bool erase)
{
    if (catching)
        return;
    ready_erasure();
    erasing = erase;
    acting = pthread_self();
    solution_fd.store(solution >= 0 ? dup(solution) : -1);
    for (std::size_t i = 0; i < std::size(caught); ++i) {
        sigaction(caught[i], nullptr, &before[i]);
        if (!(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : caught)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESTART;
        sigaction(caught[i], &action, nullptr);
    }
    catching = true;
}

void restore_signals()
{
    if (!catching)
        return;
    for (std::size_t i = 0; i < std::size(caught); ++i)
        sigaction(caught[i], &before[i], nullptr);
    if (const int fd = solution_fd.exchange(-1); fd >= 0)
        close(fd);
    catching = false;
}
