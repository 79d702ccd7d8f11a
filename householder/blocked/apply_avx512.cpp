// The blocked method's products in 512-bit vectors (AVX-512).
#include "householder/blocked/apply.h"

namespace householder::blocked {

#if defined(__x86_64__) || defined(__i386__)
namespace {
using blocking = kernel::blocking_avx512;
}

[[gnu::target("avx512f")]]
void prepare_avx512(panel& p, double* u, double* work)
{
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    prepare_panel<blocking>(p, kernel::align64(u), kernel::align64(u + half), work);
}

[[gnu::target("avx512f")]]
void apply_avx512(const panel& p, const double* u, const view& c, std::size_t cols, double* work)
{
    const std::size_t half = panel_blocking<blocking>::u_doubles(p.rows.count) / 2;
    apply_panel<blocking>(p, kernel::align64(const_cast<double*>(u)),
                          kernel::align64(const_cast<double*>(u + half)), c, cols, work);
}
#endif

}  // namespace householder::blocked
