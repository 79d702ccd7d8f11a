/*
 * Gives the reference product its loops, names each kernel path, tells which paths this CPU can
 * run, and picks the widest of them. kernel_supported() and best_kernel_path() ask the running
 * CPU, not the compiler's target, so a build for generic x86-64 can still choose AVX-512.
 */
#include "householder/product.h"


namespace householder {

void product_reference(index_set rows, std::size_t cols, index_set depth,
                       const view& c, const view& h, const view& t)
{
    for (std::size_t r = 0; r < rows.count; ++r) {
        double* ci = c.row(rows[r]);
        const double* hi = h.row(rows[r]);
        for (std::size_t j = 0; j < cols; ++j) {
            double s = 0.0;
            for (std::size_t p = 0; p < depth.count; ++p)
                s = t.row(depth[p])[j] * hi[depth[p]] + s;
            ci[j] = s;
        }
    }
}

const char* kernel_name(kernel_path path)
{
    switch (path) {
    case kernel_path::reference: return "reference";
    case kernel_path::portable: return "portable";
    case kernel_path::avx2: return "avx2";
    case kernel_path::avx512: return "avx512";
    }
    // Reached only for a value outside the enum's four.
    return "?";
}

#if defined(__x86_64__) || defined(__i386__)
#define HSOLVE_X86 1
#endif

bool kernel_supported(kernel_path path)
{
    switch (path) {
    case kernel_path::reference:
    case kernel_path::portable:
        return true;
#ifdef HSOLVE_X86
    case kernel_path::avx2:
        return __builtin_cpu_supports("avx2");
    case kernel_path::avx512:
        return __builtin_cpu_supports("avx512f");
#else
    case kernel_path::avx2:
    case kernel_path::avx512:
        return false;
#endif
    }
    return false;
}

kernel_path best_kernel_path()
{
    // Widest vectors first; portable is the fallback because kernel_supported() always accepts it.
    if (kernel_supported(kernel_path::avx512))
        return kernel_path::avx512;
    if (kernel_supported(kernel_path::avx2))
        return kernel_path::avx2;
    return kernel_path::portable;
}

}  // namespace householder
