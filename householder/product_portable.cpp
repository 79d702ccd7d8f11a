// The register-blocked product in 128-bit vectors: SSE2, which every x86-64
// CPU has, or whatever the compiler maps them onto elsewhere.
#include "householder/blocked_product.h"

namespace householder::kernel {

void product_portable(const index_set& rows, std::size_t cols, const index_set& depth,
                      const view& c, const view& h, const view& t, double* pack)
{
    product_blocked<blocking_portable>(rows, cols, depth, c, h, t, pack);
}

}  // namespace householder::kernel
