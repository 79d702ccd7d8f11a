#include "driver/terminal_line.h"

#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

constexpr std::size_t most_room = 250;  // on the widest terminals too
constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};

// "\r" and blanks: the erasure's bytes, ready before any signal comes.
char blanks[most_room + 3] = {};

// Columns of the terminal that the line may have written, blanks included:
// the signal handler reads it, so it is atomic and never locks.
std::atomic<std::size_t> shown{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

pthread_t drawer;
struct sigaction before[std::size(caught)];
bool catching = false;

// The whole of text, unless the terminal cannot take it now.
void put(const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void put_erasure(std::size_t columns)
{
    columns = std::min(columns, most_room + 2);
    put(blanks, columns + 1);
    put("\r", 1);
}

// Async-signal-safe throughout.  The thread that draws erases, so that the
// erasure cannot come between the bytes of a line it is writing: a signal
// that lands on another thread is passed on to it.
void on_signal(int signal)
{
    if (!pthread_equal(pthread_self(), drawer)) {
        pthread_kill(drawer, signal);
        return;
    }
    const int saved = errno;
    // The line, and the "^C" the terminal may have echoed after it.
    if (const std::size_t was = shown.exchange(0))
        put_erasure(was + 2);
    for (std::size_t i = 0; i < std::size(caught); ++i)
        if (caught[i] == signal)
            sigaction(signal, &before[i], nullptr);
    errno = saved;
    // Blocked until this handler returns; then it acts as it did before.
    raise(signal);
}

}  // namespace

std::size_t line_room()
{
    winsize size{};
    std::size_t width = 80;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        width = size.ws_col;
    return width > 3 ? std::min(width - 3, most_room) : 0;
}

void draw_line(const std::string& text)
{
    const std::size_t length = std::min(text.size(), most_room);
    const std::size_t was = shown.load();
    std::string line = "\r";
    line.append(text, 0, length);
    // Blanks over what the last line had beyond this one.
    if (was > length)
        line.append(was - length, ' ');
    shown.store(std::max(was, length));
    put(line.data(), line.size());
    shown.store(length);
}

void erase_line()
{
    const std::size_t was = shown.exchange(0);
    if (was)
        put_erasure(std::min(was, std::max(line_room(), std::size_t{1})));
}

void erase_line_on_signals()
{
    if (catching)
        return;
    blanks[0] = '\r';
    std::fill(blanks + 1, std::end(blanks), ' ');
    drawer = pthread_self();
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
    catching = false;
}
