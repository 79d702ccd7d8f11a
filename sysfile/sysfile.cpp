/*
 * Reads the order and each equation through a scanner, copying the scanner's failure to the caller
 * on a failed read. It also writes solutions, the degeneracy line, or echoed numbers to stdio
 * streams.
 */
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
    // A value that was converted but is below 1, or that overflowed a long, is marked refused on
    // the scanner, so the failure copied below describes it.
    if (n < 1 || in.beyond_long) {
        refuse_last(in);
        if (failure)
            *failure = in.failure;
        return false;
    }
    return true;
}

bool read_equation(scanner& in, double* row, std::size_t n, double& rhs, read_failure* failure)
{
    std::size_t read = read_doubles(in, row, n);
    // The right-hand side is read only after all n coefficients, so `read` counts the numbers
    // taken before a failure. With n = 3, a failure on the third coefficient gives item 2; a
    // failure on the right-hand side gives item 3.
    if (read == n)
        read += read_doubles(in, &rhs, 1);
    if (read == n + 1)
        return true;
    if (failure) {
        *failure = in.failure;
        failure->item = read;
    }
    return false;
}

void write_solution(std::FILE* out, const double* x, std::size_t n, int digits)
{
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(out, "%.*g\n", digits, x[i]);
}

void write_degenerate(std::FILE* out)
{
    std::fputs(degenerate_line, out);
}

void echo_numbers(std::FILE* from, std::FILE* to)
{
    scanner in(from);
    constexpr std::size_t batch = 256;
    double values[batch];
    char text[batch * (number_text_capacity + 1)];
    for (;;) {
        const std::size_t count = read_doubles(in, values, batch);
        std::size_t length = 0;
        for (std::size_t i = 0; i < count; ++i) {
            length += format_number(values[i], text + length);
            text[length++] = ' ';
        }
        std::fwrite(text, 1, length, to);
        // A short batch ends the echo. An input of exactly 256 numbers ends on a following empty
        // batch that writes nothing.
        if (count < batch)
            return;
    }
}

}  // namespace sysfile
