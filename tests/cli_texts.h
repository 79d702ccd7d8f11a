// What the programs print, the small systems and the report's lines that
// the command-line tests share.
#pragma once

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace cli_texts {

inline const std::string system2 = "2\n1 1 3\n1 -1 1\n";  // x + y = 3, x - y = 1
inline const std::string solution2 = "2\n1\n";
inline const std::string singular = "2\n0 1 2\n0 3 4\n";
inline const std::string degenerate = "Sistema virojdena!!!\n";
inline const std::string ok = "Program was finished successfully!\n";
inline const std::string failed = "Program was finished unsuccessfully!\n";

inline std::string cannot_open(const std::string& name)
{
    return "Error: can't open file with name " + name + "\n";
}

// The report's line of `label`, as it is laid out.
inline std::string report_line(const std::string& label, const std::string& text)
{
    std::string line = "  " + label;
    line.resize(21, ' ');
    return line + text + "\n";
}

// The text of the report's line of `label`, "" when there is none.
inline std::string reported(const std::string& errors, const std::string& label)
{
    std::string start = report_line(label, "");
    start.pop_back();
    const std::size_t at = errors.find(start);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + start.size();
    return errors.substr(from, errors.find('\n', from) - from);
}

// The number a report's line begins with, after ">= " or "about " where it
// has one; +inf for "beyond" the doubles.
inline double reported_number(const std::string& errors, const std::string& label)
{
    std::string text = reported(errors, label);
    if (text.starts_with("beyond "))
        return std::numeric_limits<double>::infinity();
    for (const char* word : {">= ", "about "})
        if (text.starts_with(word))
            text.erase(0, std::strlen(word));
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace cli_texts
