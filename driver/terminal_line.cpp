#include "driver/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

constexpr std::size_t most_room = 250;  // on the widest terminals too

// "\r" and blanks: the erasure's bytes, ready before any signal comes.
char blanks[most_room + 3] = {};

// Columns of the terminal that the line may have written, blanks included:
// the signal handler reads it, so it is atomic and never locks.
std::atomic<std::size_t> shown{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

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

void erase_line_in_signal()
{
    // The line, and the "^C" the terminal may have echoed after it.
    if (const std::size_t was = shown.exchange(0))
        put_erasure(was + 2);
}

void ready_erasure()
{
    blanks[0] = '\r';
    std::fill(blanks + 1, std::end(blanks), ' ');
}
