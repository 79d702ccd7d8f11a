// The failed reads of system files that the reader is tested with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace read_failure_table {

// What a failed read records: where, whether the data had ended, which
// number, and the offending token's first bytes.
struct failure_case {
    const char* name;
    std::string system;
    std::uint64_t line, column, offset;
    bool at_end;
    std::size_t row, item;
    std::string text;
};

inline const failure_case failure_cases[] = {
    {"word", "2\n1 1 3\n1 x 1\n", 3, 3, 10, false, 1, 1, "x"},
    {"decimal_comma", "2\n1 1 3\n1 1,5 1\n", 3, 4, 11, false, 1, 2, ",5"},
    {"short_file", "2\n1 1 3\n1 -1", 3, 5, 12, true, 1, 2, ""},
    {"short_file_trailing_blanks", "2\n1 1 3\n1 -1 \n \n", 5, 1, 16, true, 1, 2, ""},
    {"crlf", "2\r\n1 1 3\r\n1 ? 1\r\n", 3, 3, 12, false, 1, 1, "?"},
    {"long_token_cut", "1\n" + std::string(100, 'z') + " 1", 2, 1, 2, false, 0, 0,
     std::string(40, 'z')},
    {"token_with_nul", std::string("1\n\t\0ab 1", 8), 2, 2, 3, false, 0, 0, std::string("\0ab", 3)},
};

inline void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

}  // namespace read_failure_table
