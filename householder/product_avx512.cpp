// The register-blocked product in 512-bit vectors (AVX-512).
#include "householder/blocked_product.h"

namespace householder::kernel {

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx512f")]]
void product_avx512(const index_set& rows, std::size_t cols, const index_set& depth,
                    const view& c, const view& h, const view& t, double* pack)
{
    product_blocked<blocking_avx512>(rows, cols, depth, c, h, t, pack);
}
#endif

}  // namespace householder::kernel
