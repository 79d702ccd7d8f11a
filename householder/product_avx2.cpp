// The register-blocked product in 256-bit vectors (AVX2).
#include "householder/blocked_product.h"

namespace householder::kernel {

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]]
void reflect_avx2(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                  double limit, double* pack)
{
    reflect_blocked<blocking_avx2>(rows, cols, c, vr, limit, pack);
}
#endif

}  // namespace householder::kernel
