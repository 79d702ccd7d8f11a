// The register-blocked product in 512-bit vectors (AVX-512).
#include "householder/blocked_product.h"

namespace householder::kernel {

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]]
void reflect_avx512(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                    double limit, double* pack)
{
    reflect_blocked<blocking_avx512>(rows, cols, c, vr, limit, pack);
}
#endif

}  // namespace householder::kernel
