#include "driver/options.h"

#include <cstring>

#include "driver/shell_quote.h"
#include "householder/cores.h"

namespace {

// "0" to `most` in decimal digits alone: no sign, no blank, no suffix.
bool parse_count(const char* text, unsigned most, unsigned& count)
{
    if (*text == '\0' || std::strlen(text) > 4)
        return false;
    unsigned value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    if (value > most)
        return false;
    count = value;
    return true;
}

run_options refused(std::string why)
{
    run_options o;
    o.action = option_action::refuse;
    o.refusal = std::move(why);
    return o;
}

}  // namespace

run_options parse_options(int argc, char** argv)
{
    run_options o;
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0)
            break;
        if (std::strcmp(arg, "--") == 0) {
            o.ended = true;
            ++i;
            break;
        }
        if (std::strcmp(arg, "--help") == 0) {
            o.action = option_action::help;
            return o;
        }
        if (std::strcmp(arg, "--version") == 0) {
            o.action = option_action::version;
            return o;
        }
        if (std::strcmp(arg, "--report") == 0) {
            o.report = true;
            continue;
        }
        if (std::strcmp(arg, "--fail") == 0) {
            o.fail = true;
            continue;
        }
        if (std::strcmp(arg, "--threads") == 0)
            return refused("option '--threads' requires a count, as in '--threads=2'");
        if (std::strncmp(arg, "--threads=", 10) == 0) {
            unsigned count = 0;
            if (!parse_count(arg + 10, most_threads, count))
                return refused("invalid thread count " + shell_quoted(arg + 10, true) + " (0 to " +
                               std::to_string(most_threads) + ")");
            o.threads = count == 0 ? householder::usable_cores() : count;
            continue;
        }
        if (std::strcmp(arg, "--method") == 0)
            return refused("option '--method' requires a name, as in '--method=blocked'");
        if (std::strncmp(arg, "--method=", 9) == 0) {
            if (std::strcmp(arg + 9, "explicit") == 0)
                o.method = householder::solve_method::explicit_matrix;
            else if (std::strcmp(arg + 9, "blocked") == 0)
                o.method = householder::solve_method::blocked;
            else
                return refused("invalid method " + shell_quoted(arg + 9, true) + " (explicit or blocked)");
            continue;
        }
        if (std::strcmp(arg, "--digits") == 0)
            return refused("option '--digits' requires a count, as in '--digits=17'");
        if (std::strncmp(arg, "--digits=", 9) == 0) {
            unsigned count = 0;
            if (!parse_count(arg + 9, most_digits, count) || count == 0)
                return refused("invalid digit count " + shell_quoted(arg + 9, true) + " (1 to " +
                               std::to_string(most_digits) + ")");
            o.digits = static_cast<int>(count);
            continue;
        }
        return refused("unrecognized option " + shell_quoted(arg, true));
    }
    o.first = i;
    // A mistyped option in the system file's place would be taken as its
    // name, fail to open, and the real system file, named next, would be
    // emptied as the solution file.
    if (!o.ended && i < argc) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-' && arg != "-l")
            return refused("unrecognized option " + shell_quoted(arg, true) +
                           " (a file of that name: " + shell_quoted("./" + arg, true) + ")");
    }
    return o;
}
