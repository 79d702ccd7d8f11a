#include "driver/residual.h"

#include <cmath>
#include <memory>
#include <new>

#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

namespace {

residual not_computed(std::string why)
{
    residual r;
    r.why_not = std::move(why);
    return r;
}

// The larger of the two, where NaN is larger than anything, so that it shows.
long double larger(long double a, long double b)
{
    return std::isnan(b) || b > a ? b : a;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

residual relative_residual(std::FILE* system, const struct stat& opened, const double* x,
                           std::size_t n)
{
    struct stat now;
    if (!S_ISREG(opened.st_mode))
        return not_computed("not a regular file, cannot be read again");
    if (fstat(fileno(system), &now) != 0 || !same_file(opened, now))
        return not_computed("the system file changed during the run");
    if (std::fseek(system, 0, SEEK_SET) != 0)
        return not_computed("the system file cannot be read again");

    std::unique_ptr<double[]> row(new (std::nothrow) double[n]);
    if (!row)
        return not_computed("no memory for a row of the system");
    sysfile::scanner in(system);
    sysfile::read_failure failure;
    long order = 0;
    if (!sysfile::read_order(in, order, &failure) || static_cast<std::size_t>(order) != n)
        return not_computed("the system file changed during the run");

    long double largest_x = 0, largest_b = 0, largest_sum = 0, largest_r = 0;
    for (std::size_t j = 0; j < n; ++j)
        largest_x = larger(largest_x, std::fabs(static_cast<long double>(x[j])));
    for (std::size_t i = 0; i < n; ++i) {
        double b = 0;
        if (!sysfile::read_equation(in, row.get(), n, b, &failure)) {
            failure.row = i;
            return not_computed("the system file could not be read again: " +
                                sysfile::read_reason(failure, n, 0));
        }
        long double r = b, sum = 0;
        for (std::size_t j = 0; j < n; ++j) {
            r -= static_cast<long double>(row[j]) * x[j];
            sum += std::fabs(static_cast<long double>(row[j]));
        }
        largest_r = larger(largest_r, std::fabs(r));
        largest_sum = larger(largest_sum, sum);
        largest_b = larger(largest_b, std::fabs(static_cast<long double>(b)));
    }
    residual result;
    result.computed = true;
    const long double scale = largest_sum * largest_x + largest_b;
    result.relative = largest_r == 0 ? 0 : largest_r / scale;
    return result;
}
