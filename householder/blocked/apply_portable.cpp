// The blocked method's products in 128-bit vectors: SSE2, which every x86-64 CPU has, or whatever the compiler maps them onto elsewhere.
#include "householder/blocked/apply.h"

namespace householder::blocked {


namespace {
using blocking = kernel::blocking_portable;
}


void prepare_portable(panel& p, double* u, double* work)
{
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    prepare_panel<blocking>(p, kernel::align64(u), kernel::align64(u + half), work);
}


void apply_portable(const panel& p, const double* u, const view& c, std::size_t cols, double* work)
{
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    apply_panel<blocking>(p, kernel::align64(const_cast<double*>(u)),
                          kernel::align64(const_cast<double*>(u + half)), c, cols, work);
}


}  // namespace householder::blocked
