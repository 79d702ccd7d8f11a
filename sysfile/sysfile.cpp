#include "sysfile/sysfile.h"

#include "sysfile/number_text.h"

namespace sysfile {

bool read_order(scanner& in, long& n, read_failure* failure)
{
    if (!read_long(in, n)) {
        if (failure)
            *failure = in.failure;
        return false;
    }
    if (n < 1) {
        refuse_last(in);
        if (failure)
            *failure = in.failure;
        return false;
    }
    return true;
}

bool read_equation(scanner& in, double* row, std::size_t n, double& rhs, read_failure* failure)
{
    for (std::size_t j = 0; j <= n; ++j)
        if (!read_double(in, j < n ? row[j] : rhs)) {
            if (failure) {
                *failure = in.failure;
                failure->item = j;
            }
            return false;
        }
    return true;
}

void write_solution(std::FILE* out, const double* x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(out, "%lg\n", x[i]);
}

void write_degenerate(std::FILE* out)
{
    std::fputs(degenerate_line, out);
}

void echo_numbers(std::FILE* from, std::FILE* to)
{
    scanner in(from);
    char text[8192];
    std::size_t length = 0;
    double value;
    while (read_double(in, value)) {
        length += format_number(value, text + length);
        text[length++] = ' ';
        if (sizeof text - length <= number_text_capacity) {
            std::fwrite(text, 1, length, to);
            length = 0;
        }
    }
    std::fwrite(text, 1, length, to);
}

}  // namespace sysfile
