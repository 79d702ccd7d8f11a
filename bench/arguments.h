// The benchmarks' arguments: whole numbers and comma-separated lists of
// them, refused whole when any part is something else; and what a tool
// does with --help and with an argument it does not know.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench_arguments {

// The items of a comma-separated list ("a,b,c"), empty ones included.
inline std::vector<std::string> split(const std::string& list)
{
    std::vector<std::string> items;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    if (list.empty() || list.back() == ',')
        items.emplace_back();
    return items;
}

// A number from `least` to `most` in decimal digits alone.
inline bool whole_number(const std::string& text, long least, long most, long& value)
{
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::atol(text.c_str());
    return value >= least && value <= most;
}

// A list of such numbers, at least one.
inline bool number_list(const std::string& list, long least, long most, std::vector<long>& values)
{
    values.clear();
    for (const std::string& item : split(list)) {
        long value;
        if (!whole_number(item, least, most, value))
            return false;
        values.push_back(value);
    }
    return !values.empty();
}

// The usage on standard output, for --help; exit status 0.
[[noreturn]] inline void help(const char* usage)
{
    std::fputs(usage, stdout);
    std::exit(0);
}

// "TOOL: WHY", then the usage, on standard error; exit status 2.
[[noreturn]] inline void refuse(const char* tool, const std::string& why, const char* usage)
{
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    std::fputs(usage, stderr);
    std::exit(2);
}

}  // namespace bench_arguments
