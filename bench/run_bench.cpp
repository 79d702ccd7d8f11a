// Times whole runs of a command against the cores' peak measured beside
// them, and against a second command run in turn with it:
//
//   run_bench [--reps R] [--threads T] [--order N] -- COMMAND ... [--vs COMMAND ...]
//
// Each round measures the peak of T cores (independent vector multiplies
// and adds, the widest path this CPU has), runs COMMAND, runs the second
// command when there is one, and measures the peak again.  A run's wall
// time against the peak beside it gives its fraction of the peak, counting
// the flops of the dense sweep of order N (2 per multiply-add of the
// trailing-block products, 2 sum m^2 (m - 1)); with a second command, each
// round gives the ratio of the two wall times.  Medians of the rounds are
// printed, with their least and greatest.

#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_run.h"
#include "peak.h"
#include "rounds.h"

namespace {

const char usage[] =
    "usage: run_bench [--reps R] [--threads T] [--order N] -- COMMAND [ARG...] [--vs COMMAND [ARG...]]\n"
    "\n"
    "Times whole runs of COMMAND, and of a second command run in turn with it,\n"
    "each round framed by the peak of T cores (independent vector multiplies and\n"
    "adds of the widest path this CPU has) measured for half a second before and\n"
    "after.  Prints the medians over the rounds (least and greatest beside them)\n"
    "of wall and CPU seconds, with --order the fraction of the peak beside each\n"
    "run, and with --vs the ratio of the first command's wall time to the\n"
    "second's.  Standard output and standard error of the commands are thrown\n"
    "away.\n"
    "\n"
    "  --reps R      rounds (default 5; 1 to 100)\n"
    "  --threads T   cores the peak is measured on: the threads the commands use\n"
    "                (default 1; 1 to 1024)\n"
    "  --order N     the commands solve a dense system of order N: count the flops\n"
    "                of its sweep (2 to 100000)\n"
    "  --vs          what follows is the second command\n"
    "  --help        print this text\n"
    "\n"
    "Exit status: 0; 1 when a command could not be run or did not exit with 0;\n"
    "2 for an argument refused.\n";

void print(const char* what, const std::vector<double>& x, const char* format)
{
    const round_summary s = summarise(x);
    std::printf("  %-30s", what);
    std::printf(format, s.median);
    std::printf("   (");
    std::printf(format, s.least);
    std::printf(" to ");
    std::printf(format, s.greatest);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace bench_arguments;
    long reps = 5, threads = 1, order = 0;
    std::vector<std::string> commands[2];
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help")
            help(usage);
        if (arg == "--")
            break;
        if (i + 1 >= argc)
            refuse("run_bench", "argument refused: '" + arg + "'", usage);
        const std::string value = argv[++i];
        bool ok = false;
        if (arg == "--reps")
            ok = whole_number(value, 1, 100, reps);
        else if (arg == "--threads")
            ok = whole_number(value, 1, 1024, threads);
        else if (arg == "--order")
            ok = whole_number(value, 2, 100000, order);
        if (!ok)
            refuse("run_bench", "argument refused: '" + arg + " " + value + "'", usage);
    }
    int which = 0;
    for (++i; i < argc; ++i) {
        if (std::string(argv[i]) == "--vs" && which == 0)
            which = 1;
        else
            commands[which].push_back(argv[i]);
    }
    if (commands[0].empty() || (which == 1 && commands[1].empty()))
        refuse("run_bench", "a command is needed after -- (and after --vs)", usage);

    const householder::kernel_path path = householder::best_kernel_path();
    double flops = 0;
    for (long m = 1; m <= order; ++m)
        flops += 2.0 * static_cast<double>(m) * static_cast<double>(m) * static_cast<double>(m - 1);

    const int count = which + 1;
    std::vector<double> wall[2], cpu[2], fraction[2], ratio, peaks;
    bool failed = false;
    for (long r = 0; r < reps; ++r) {
        const double before = peak_gflops(path, 0.5, static_cast<unsigned>(threads));
        command_timing t[2];
        for (int c = 0; c < count; ++c)
            t[c] = run_command(commands[c]);
        const double after = peak_gflops(path, 0.5, static_cast<unsigned>(threads));
        const double peak = (before + after) / 2;
        peaks.push_back(peak);
        for (int c = 0; c < count; ++c) {
            failed = failed || !t[c].ok;
            wall[c].push_back(t[c].wall);
            cpu[c].push_back(t[c].cpu);
            if (order)
                fraction[c].push_back(flops / t[c].wall / 1e9 / peak);
        }
        if (count == 2)
            ratio.push_back(t[0].wall / t[1].wall);
    }

    std::printf("%ld rounds; peak of %ld core%s (%s path) measured around each\n", reps, threads,
                threads == 1 ? "" : "s", householder::kernel_name(path));
    print("peak GFLOP/s", peaks, "%.1f");
    for (int c = 0; c < count; ++c) {
        std::printf("%s:", c == 0 ? "command" : "second command");
        for (const std::string& a : commands[c])
            std::printf(" %s", a.c_str());
        std::printf("\n");
        print("wall s", wall[c], "%.3f");
        print("cpu s", cpu[c], "%.3f");
        if (order)
            print("fraction of the peak (wall)", fraction[c], "%.3f");
    }
    if (count == 2)
        print("wall ratio, first / second", ratio, "%.3f");
    if (failed)
        std::fprintf(stderr, "run_bench: a run could not be started or did not exit with 0\n");
    return failed ? 1 : 0;
}
