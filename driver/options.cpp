/*
 * Parses the command line into run_options. Arguments not beginning with "--", and every argument
 * after a bare "--", are collected in order as described arguments, each flagged with whether it
 * came after "--". --help and --version end parsing at once. Every error returns a run_options
 * whose action is refuse, carrying the message. After the loop, only the first described argument
 * is checked against forms that would misname the system file.
 */
#include "driver/options.h"

#include <cstring>

#include "driver/shell_quote.h"
#include "householder/cores.h"

namespace {

// "0" to `most` in decimal digits alone: no sign, no blank, no suffix.
bool parse_count(const char* text, unsigned most, unsigned& count)
{
    // At most four digits, so the value never exceeds 9999 and cannot overflow; leading zeros are
    // allowed, as in "0012" for 12.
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

// Builds the refusal result: default options with action refuse and the message.
run_options refused(std::string why)
{
    run_options o;
    o.action = option_action::refuse;
    o.refusal = std::move(why);
    return o;
}

// The dashes of typeset text that a pasted option may begin with, in
// UTF-8, with their names; null when `arg` begins with none of them.
const char* typographic_dash(const char* arg)
{
    static const struct {
        const char* bytes;
        const char* name;
    } dashes[] = {
        {"\xe2\x80\x90", "a hyphen (U+2010)"},      {"\xe2\x80\x91", "a non-breaking hyphen (U+2011)"},
        {"\xe2\x80\x92", "a figure dash (U+2012)"}, {"\xe2\x80\x93", "an en dash (U+2013)"},
        {"\xe2\x80\x94", "an em dash (U+2014)"},    {"\xe2\x80\x95", "a horizontal bar (U+2015)"},
        {"\xe2\x88\x92", "a minus sign (U+2212)"},
    };
    // Every entry is three bytes, so comparing the first three bytes of `arg` suffices; strncmp
    // stops at a shorter argument's terminator.
    for (const auto& d : dashes)
        if (std::strncmp(arg, d.bytes, 3) == 0)
            return d.name;
    return nullptr;
}

}  // namespace

bool looks_like_option(const char* arg)
{
    // A lone "-" is not an option, while "-x" or a leading typographic dash is.
    return (arg[0] == '-' && arg[1] != '\0') || typographic_dash(arg);
}

std::string why_no_option(const char* arg)
{
    if (const char* dash = typographic_dash(arg))
        return std::string("its first character is ") + dash + ", not '-'";
    // A separate message for "-l", which the check in parse_options lets through only as the first
    // described argument.
    if (std::strcmp(arg, "-l") == 0)
        return "-l comes first";
    return "options begin with --";
}

run_options parse_options(int argc, char** argv)
{
    run_options o;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Single-dash arguments such as "-l" also land here, as described arguments.
        if (ended || std::strncmp(arg, "--", 2) != 0) {
            o.described.push_back({arg, ended});
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            ended = true;
            continue;
        }
        // Returns at once, so any later argument, even a bad one, is never examined.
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
        // A bare --threads is refused rather than taking the next argument as its count.
        if (std::strcmp(arg, "--threads") == 0)
            return refused("option '--threads' requires a count, as in '--threads=2'");
        if (std::strncmp(arg, "--threads=", 10) == 0) {
            unsigned count = 0;
            if (!parse_count(arg + 10, most_threads, count))
                return refused("invalid thread count " + shell_quoted(arg + 10, true) + " (0 to " +
                               std::to_string(most_threads) + ")");
            // A count of 0 asks for every usable core.
            o.threads = count == 0 ? householder::usable_cores() : count;
            continue;
        }
        if (std::strcmp(arg, "--method") == 0)
            return refused("option '--method' requires a name, as in '--method=blocked'");
        // Only the exact names "explicit" and "blocked" are accepted.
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
            // parse_count accepts 0, so a zero digit count is refused separately here.
            if (!parse_count(arg + 9, most_digits, count) || count == 0)
                return refused("invalid digit count " + shell_quoted(arg + 9, true) + " (1 to " +
                               std::to_string(most_digits) + ")");
            o.digits = static_cast<int>(count);
            continue;
        }
        // Any other argument starting with "--" is refused, including "--threads2" and
        // "--report=x".
        return refused("unrecognized option " + shell_quoted(arg, true));
    }
    // A first described argument that no system file can be named by, or
    // that is surely a mistyped option, would be taken as the system file's
    // name, fail to open, and the real system file, named next, would be
    // emptied as the solution file.
    if (o.described.empty())
        return o;
    const described_argument& first = o.described.front();
    if (first.text[0] == '\0')
        return refused("empty argument '' in the system file's place");
    // Arguments after "--" and "-l" are exempt. For "-x" the message is "unrecognized option '-x'
    // (a file of that name: './-x')"; the reason clause is added only for a typographic dash.
    if (!first.named && std::strcmp(first.text, "-l") != 0 && looks_like_option(first.text)) {
        const std::string arg = first.text;
        const char* dash = typographic_dash(first.text);
        return refused("unrecognized option " + shell_quoted(arg, true) +
                       (dash ? ": " + why_no_option(first.text) : std::string()) +
                       " (a file of that name: " + shell_quoted("./" + arg, true) + ")");
    }
    return o;
}
