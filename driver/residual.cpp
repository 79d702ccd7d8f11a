/*
 * Reads the system file again from its start, one equation at a time into a single row buffer, and
 * adds each row to the residual sums against x. Every check or read that fails returns a residual
 * with computed false and a reason in its place.
 */
#include "driver/residual.h"

#include <memory>
#include <new>

#include "householder/residual.h"
#include "sysfile/read_reason.h"
#include "sysfile/sysfile.h"

namespace {

residual not_computed(std::string why)
{
    residual r;
    r.why_not = std::move(why);
    return r;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    // The file counts as unchanged only when its device, inode, size and modification time, down
    // to the nanosecond, all match what fstat gave when it was opened.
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
    // An order that cannot be read, or that differs from n, is reported as a changed file.
    if (!sysfile::read_order(in, order, &failure) || static_cast<std::size_t>(order) != n)
        return not_computed("the system file changed during the run");

    householder::residual_sums sums = householder::start_residual(x, n);
    for (std::size_t i = 0; i < n; ++i) {
        double b = 0;
        if (!sysfile::read_equation(in, row.get(), n, b, &failure)) {
            // The failing row's index is stored in the failure before read_reason turns it into
            // words.
            failure.row = i;
            return not_computed("the system file could not be read again: " +
                                sysfile::read_reason(failure, n, 0));
        }
        householder::add_residual_row(sums, row.get(), b, x, n);
    }
    residual result;
    result.computed = true;
    result.relative = householder::relative_residual(sums);
    return result;
}
