// The blocked method's products in 256-bit vectors (AVX2).
#include "householder/blocked/apply.h"

namespace householder::blocked {

#if defined(__x86_64__) || defined(__i386__)
namespace {
using blocking = kernel::blocking_avx2;
}

[[gnu::target("avx2")]]
void prepare_avx2(panel& p, double* u, double* work)
{
    // u is split at half of u_doubles for the panel's row count; apply_avx2 computes the same
    // split, so both calls must be given the same panel.
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    prepare_panel<blocking>(p, kernel::align64(u), kernel::align64(u + half), work);
}

// Reads u at the same two offsets that prepare_avx2 passed to prepare_panel, and applies the panel
// to cols columns of c.
[[gnu::target("avx2")]]
void apply_avx2(const panel& p, const double* u, const view& c, std::size_t cols, double* work)
{
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    apply_panel<blocking>(p, kernel::align64(const_cast<double*>(u)),
                          kernel::align64(const_cast<double*>(u + half)), c, cols, work);
}
#endif

}  // namespace householder::blocked
