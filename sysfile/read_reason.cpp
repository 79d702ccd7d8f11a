#include "sysfile/read_reason.h"

#include <cstdio>
#include <cstring>

namespace sysfile {

namespace {

// The token as it can be shown on a terminal: printable ASCII as it is,
// other bytes as \xHH, and "..." where it was cut.
std::string shown(const read_failure& f)
{
    std::string text = "'";
    for (std::size_t i = 0; i < f.text_length; ++i) {
        const auto c = static_cast<unsigned char>(f.text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            text += escaped;
        }
    }
    return text + (f.text_cut ? "...'" : "'");
}

std::string expected(const read_failure& f, std::size_t order)
{
    if (order == 0)
        return "the order";
    std::string what = "row " + std::to_string(f.row + 1) + ", ";
    return what + (f.item < order ? "coefficient " + std::to_string(f.item + 1) : "right-hand side");
}

}  // namespace

std::string read_reason(const read_failure& f, std::size_t order, long refused)
{
    if (order == 0 && f.value_refused && f.beyond_long) {
        // As written: its value is the long nearest to it.
        const std::string written = std::string(f.text, f.text_length) + (f.text_cut ? "..." : "");
        return "order " + written +
               (f.text[0] == '-' ? " must be at least 1" : " needs more memory than can be addressed");
    }
    if (order == 0 && f.value_refused)
        return "order " + std::to_string(refused) + " must be at least 1";
    const std::string place = " at line " + std::to_string(f.where.line) + ", column " +
                              std::to_string(f.where.column) + ": ";
    std::string met;
    if (f.at_end)
        met = f.error ? std::strerror(f.error) : "end of file";
    else
        met = shown(f) + " is not a number";
    return expected(f, order) + place + met;
}

}  // namespace sysfile
