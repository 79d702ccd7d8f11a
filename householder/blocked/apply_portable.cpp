// The blocked method's products in 128-bit vectors: SSE2, which every x86-64 CPU has, or whatever the compiler maps them onto elsewhere.
#include "householder/blocked/apply.h"
#include "householder/blocked/block.h"

namespace householder::blocked {


namespace {

using blocking = kernel::blocking_portable;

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


void reflect_portable(reflector_set& p, double* scratch)
{
    reflect_block(p, scratch);
}

void pack_portable(const reflector_set& p, double* u)
{
    pack_reflectors<blocking>(p, packed_columns(u), packed_rows(p, u));
}

void prepare_portable(reflector_set& p, double* u, double* g, double* work)
{
    form_compact_wy<blocking>(p, packed_columns(u), packed_rows(p, u), g, work);
}


void apply_portable(const reflector_set& p, const double* u, const view& c, const index_set& at, std::size_t cols,
                double* work)
{
    apply_set<blocking>(p, packed_columns(u), packed_rows(p, u), c, at, cols, work);
}


}  // namespace householder::blocked
