// A run ended by SIGTERM, SIGINT or SIGHUP leaves its solution file empty
// or whole, never cut short, whenever the signal comes: at random moments
// of a run, and the moment the file's first bytes reach it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "programs.h"
#include "support.h"
#include "systems.h"

using namespace testing_support;

namespace {

// Starts the program on sys.txt -> sol.txt in `dir`, its standard streams
// on /dev/null.
pid_t start(const program& p, const std::vector<std::string>& options, const std::string& dir)
{
    std::vector<std::string> args = {p.path};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("sys.txt");
    args.push_back("sol.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        for (int fd = 0; fd < 3; ++fd) {
            const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            dup2(null, fd);
            close(null);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Whether `text` is empty or n lines, each a number ending in a newline.
bool empty_or_whole(const std::string& text, std::size_t n)
{
    if (text.empty())
        return true;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        char* stop = nullptr;
        const std::string line = text.substr(at, end - at);
        std::strtod(line.c_str(), &stop);
        if (line.empty() || *stop != '\0')
            return false;
        ++lines;
        at = end + 1;
    }
    return lines == n;
}

struct ended {
    int status;
    std::string file;
};

// The run, sent `signal` once sol.txt holds a byte (delay < 0) or after
// `delay` seconds.
ended signalled(const program& p, const std::vector<std::string>& options, const std::string& dir, int signal,
                double delay)
{
    const pid_t pid = start(p, options, dir);
    const auto begin = std::chrono::steady_clock::now();
    const std::string sol = dir + "/sol.txt";
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return {status, read_file(sol)};
        struct stat st;
        const bool bytes = stat(sol.c_str(), &st) == 0 && st.st_size > 0;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (delay < 0 ? bytes : waited >= delay)
            break;
        if (delay >= 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    return {status, read_file(sol)};
}

class CliSignal : public ::testing::TestWithParam<program> {};

TEST_P(CliSignal, SolutionFileEmptyOrWhole)
{
#ifdef HSOLVE_SANITIZED
    GTEST_SKIP() << "timing is meaningless under the sanitizers";
#endif
    if (wrapped())
        GTEST_SKIP() << "a wrapper is what the signal would reach";
    temp_dir dir;
    const std::size_t n = 1500;
    ASSERT_TRUE(systems::write_random_dominant(dir / "sys.txt", n, 5));
    // 17 digits: some 36 kB of x, written in several blocks.
    const std::vector<std::string> options = {"--method=blocked", "--digits=17"};
    const auto whole = std::chrono::steady_clock::now();
    const ended quiet = signalled(GetParam(), options, dir.path, SIGTERM, 1e9);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - whole).count();
    ASSERT_TRUE(WIFEXITED(quiet.status) && WEXITSTATUS(quiet.status) == 0);
    ASSERT_TRUE(empty_or_whole(quiet.file, n) && !quiet.file.empty());
    int emptied = 0, killed = 0;
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (int round = 0; round < 24; ++round) {
        const int signal = signals[round % 3];
        // Every third round the moment the first bytes reach the file, the
        // others spread over the whole run.
        const double delay = round % 3 == 0 ? -1 : seconds * (round + 0.5) / 24;
        const ended e = signalled(GetParam(), options, dir.path, signal, delay);
        EXPECT_TRUE(empty_or_whole(e.file, n))
            << "signal " << signal << " after " << delay << " s left " << e.file.size() << " bytes";
        if (WIFSIGNALED(e.status)) {
            ++killed;
            EXPECT_EQ(WTERMSIG(e.status), signal);
            emptied += e.file.empty();
        }
    }
    EXPECT_GT(killed, 0);
    EXPECT_GT(emptied, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, CliSignal, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
