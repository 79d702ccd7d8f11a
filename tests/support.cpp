/*
 * Runs a program as a child process and helps tests handle files. run builds the command line from
 * the wrapper words, the program and its args, then forks. The child redirects its standard
 * streams, changes folder and sets limits before exec. The parent polls until the child's output
 * and error streams close or the deadline passes, then reaps the child for its status, time and
 * peak memory. temp_dir, write_file, read_file and all_files work on ordinary files through
 * std::filesystem.
 */
#include "support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// Splits the variable at whitespace, so "valgrind -q" gives two words; unset or all blanks gives
// none.
std::vector<std::string> wrapper_words()
{
    std::vector<std::string> words;
    if (const char* w = std::getenv("HSOLVE_TEST_WRAPPER")) {
        std::istringstream in(w);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    return words;
}

}  // namespace

bool wrapped()
{
    return !wrapper_words().empty();
}

run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::string& input, const std::string& dir,
               double timeout_seconds, unsigned long long address_space, stderr_to errors,
               const run_extras& extras)
{
    // Wrapper words come first, so execvp starts the wrapper with the program and args as its
    // arguments.
    std::vector<std::string> words = wrapper_words();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of `words`, which is not changed again, so the pointers hold
    // until execvp.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    // err[0] is read here, err[1] becomes the child's standard error: the
    // two ends of a pipe, or a terminal's master and slave in raw mode, so
    // that what the child writes arrives byte for byte.
    int to_child[2], from_child[2], err[2] = {-1, -1};
    if (pipe(to_child) != 0 || pipe(from_child) != 0)
        throw std::runtime_error("pipe failed");
    if (errors == stderr_to::pipe && pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    if (errors == stderr_to::terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = extras.columns;
        // With columns at 0 no size is passed, so the terminal reports no width.
        if (openpty(&err[0], &err[1], nullptr, nullptr, extras.columns ? &size : nullptr) != 0)
            throw std::runtime_error("openpty failed");
        termios mode;
        tcgetattr(err[1], &mode);
        // Raw mode turns off newline translation and echo on the slave side.
        cfmakeraw(&mode);
        tcsetattr(err[1], TCSANOW, &mode);
    }
    // Taken before fork, so both the deadline and result.seconds include starting the child.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(to_child[0], 0);
        dup2(from_child[1], 1);
        if (err[1] >= 0)
            dup2(err[1], 2);
        // Only descriptors above 2 are closed, so the standard ones just set by dup2 stay open;
        // the -1 entries of an unused err are skipped too.
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], err[0], err[1]})
            if (fd > 2)
                close(fd);
        // Exit codes tell where setup failed: 126 for chdir, 125 for a limit, 127 for exec.
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (address_space) {
            const rlimit limit{address_space, address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(125);
        }
        if (extras.file_size) {
            const rlimit limit{extras.file_size, extras.file_size};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(125);
        }
        // Runs after the redirections, so the program starts with these standard descriptors
        // closed.
        for (int fd : extras.closed)
            close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    if (err[1] >= 0)
        close(err[1]);
    // A write to a child that has exited then fails with an error instead of ending the test
    // process.
    signal(SIGPIPE, SIG_IGN);

    run_result result;
    std::size_t written = 0;
    int in_fd = to_child[1];
    // Empty input closes the pipe at once, so the child reads end of file; poll ignores the -1
    // entry.
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    int out_fd = from_child[0], err_fd = err[0];
    // Reads what fd has; false at its end (a terminal whose other side is
    // closed reports an error instead).
    const auto take = [](int fd, std::string& into) {
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    };
    const auto deadline =
        start + std::chrono::duration<double>(timeout_seconds);
    bool timed_out = false;
    bool signalled = false;
    // Standard input may still be open when both outputs close; it is closed after the loop.
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is truncated to milliseconds, so 0.4 ms left already counts as timed
        // out.
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        int ready = poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // Closing after a write error or the last byte gives the child end of file.
            if (n < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (out_fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !take(out_fd, result.console)) {
            close(out_fd);
            out_fd = -1;
        }
        if (err_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
            !take(err_fd, result.errors)) {
            close(err_fd);
            err_fd = -1;
        }
        // Checked after each read against everything taken so far; the signal is sent at most
        // once.
        if (extras.signal && !signalled &&
            result.errors.find(extras.signal_after) != std::string::npos) {
            kill(pid, extras.signal);
            signalled = true;
        }
    }
    for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0)
            close(fd);
    if (timed_out)
        kill(pid, SIGKILL);
    int wstatus = 0;
    struct rusage usage {};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    // ru_maxrss covers the child or a process it waited for, as run_result says.
    result.peak_kb = usage.ru_maxrss;
    result.seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start)
                         .count();
    if (timed_out)
        result.status = -1;
    else if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else
        result.status = 128 + WTERMSIG(wstatus);
    return result;
}

temp_dir::temp_dir()
{
    std::string pattern = (fs::temp_directory_path() / "hsolve-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer, which then holds the created
    // folder's path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& bytes)
{
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    // trunc replaces any earlier contents; the stream state is checked only after the write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::map<std::string, std::string> all_files(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(entry.path()))
            files[entry.path().lexically_relative(dir).string()] =
                read_file(entry.path().string());
    return files;
}

}  // namespace testing_support
