// The reason for a failed read of the system file, in words for a person.
#pragma once

#include <cstddef>
#include <string>

#include "sysfile/scanner.h"

namespace sysfile {

// One line, without its end, on what a failed read expected, where, and
// what it met.  `order` is the order when the failure lies in the
// equations (f.row, f.item as read_equations fills them), 0 when it lies
// in the order itself, whose refused value is then `refused`:
//
//   the order at line 1, column 1: 'two' is not a number
//   order 0 must be at least 1
//   order 9223372036854775808 needs more memory than can be addressed
//   row 3, coefficient 2 at line 4, column 7: ',5' is not a number
//   row 2, right-hand side at line 3, column 9: end of file
//   row 1, coefficient 1 at line 2, column 1: Is a directory
std::string read_reason(const read_failure& f, std::size_t order, long refused);

}  // namespace sysfile
