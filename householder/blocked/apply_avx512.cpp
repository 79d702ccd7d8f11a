// The blocked method's products in 512-bit vectors (AVX-512).
#include "householder/blocked/apply.h"
#include "householder/blocked/block.h"

namespace householder::blocked {

#if defined(__x86_64__) || defined(__i386__)
namespace {

using blocking = kernel::blocking_avx512;

// The two packings of U in u: U' (MR columns at a time), then U.
double* packed_columns(const double* u)
{
    return kernel::align64(const_cast<double*>(u));
}

double* packed_rows(const reflector_set& p, const double* u)
{
    return kernel::align64(const_cast<double*>(u) + panel_blocking<blocking>::u_doubles(p.rows.count, p.nb) / 2);
}

}  // namespace

[[gnu::target("avx512f")]]
void reflect_avx512(reflector_set& p, double* scratch)
{
    reflect_block(p, scratch);
}

[[gnu::target("avx512f")]]
void pack_avx512(const reflector_set& p, double* u)
{
    pack_reflectors<blocking>(p, packed_columns(u), packed_rows(p, u));
}

[[gnu::target("avx512f")]]
void prepare_avx512(reflector_set& p, double* u, double* g, double* work)
{
    form_compact_wy<blocking>(p, packed_columns(u), packed_rows(p, u), g, work);
}

[[gnu::target("avx512f")]]
void apply_avx512(const reflector_set& p, const double* u, const view& c, const index_set& at, std::size_t cols,
                double* work)
{
    apply_set<blocking>(p, packed_columns(u), packed_rows(p, u), c, at, cols, work);
}
#endif

}  // namespace householder::blocked
