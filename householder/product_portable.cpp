// The register-blocked product in 128-bit vectors: SSE2, which every x86-64
// CPU has, or whatever the compiler maps them onto elsewhere.
#include "householder/blocked_product.h"

namespace householder::kernel {

void reflect_portable(const index_set& rows, std::size_t cols, const view& c, const double* vr,
                      double limit, double* pack)
{
    reflect_blocked<blocking_portable>(rows, cols, c, vr, limit, pack);
}

}  // namespace householder::kernel
