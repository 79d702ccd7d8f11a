// The default method's product on each kernel path (product.h: its tile,
// its buffer, reflect_columns): one body, reflection_product() over the
// path's tile, given the path's instructions function by function
// ([[gnu::target]]), never file by file, so that no inline function this
// file compiles (which the program may keep for every caller) is compiled
// for instructions the CPU may lack; and the table of the paths' rows.
#include "householder/product.h"

#include "householder/kernel/blocking.h"
#include "householder/kernel/reflection_product.h"

namespace householder {

namespace {

using namespace kernel;

// One path's row.
struct reflection_path {
    std::size_t tile_columns;    // columns of one register tile
    std::size_t vector_columns;  // columns of one vector
    std::size_t (*pack_doubles)(std::size_t order);
    // reflect_columns() with rows.count > 0.
    void (*reflect)(const index_set& rows, std::size_t cols, const view& c, const double* vr, double limit,
                    double* pack);
};

// A path's product, compiled for the instructions that `target` names, and
// the path's row.
#define HSOLVE_REFLECTION_PATH(name, B, target)                                                          \
    target void reflect_##name(const index_set& rows, std::size_t cols, const view& c, const double* vr, \
                               double limit, double* pack)                                               \
    {                                                                                                    \
        reflection_product<B>(rows, cols, c, vr, limit, pack);                                           \
    }                                                                                                    \
    constexpr reflection_path name{B::NR, lanes<B::vector>, &B::pack_doubles, &reflect_##name};

// 128-bit vectors: SSE2, which every x86-64 CPU has, or whatever the
// compiler maps them onto elsewhere.
HSOLVE_REFLECTION_PATH(portable, blocking_portable, )
#if defined(__x86_64__) || defined(__i386__)
HSOLVE_REFLECTION_PATH(avx2, blocking_avx2, [[gnu::target("avx2")]])
HSOLVE_REFLECTION_PATH(avx512, blocking_avx512, [[gnu::target("avx512f")]])
#else
constexpr reflection_path avx2 = portable, avx512 = portable;
#endif
#undef HSOLVE_REFLECTION_PATH

std::size_t no_buffer(std::size_t)
{
    return 0;
}

// The reference path's row: one column, no buffer and, for a product asked
// of it all the same, the 128-bit one.  A path that this machine's
// instructions cannot have (avx2 and avx512 off x86) has the 128-bit
// path's row.
constexpr reflection_path reference{1, 1, &no_buffer, &reflect_portable};

// In the order of kernel_path.
constexpr const reflection_path* by_path[] = {&reference, &portable, &avx2, &avx512};
static_assert(static_cast<int>(kernel_path::reference) == 0 && static_cast<int>(kernel_path::portable) == 1 &&
              static_cast<int>(kernel_path::avx2) == 2 && static_cast<int>(kernel_path::avx512) == 3);

const reflection_path& row(kernel_path path)
{
    return *by_path[static_cast<std::size_t>(path)];
}

}  // namespace

std::size_t tile_columns(kernel_path path)
{
    return row(path).tile_columns;
}

std::size_t vector_columns(kernel_path path)
{
    return row(path).vector_columns;
}

std::size_t pack_doubles(kernel_path path, std::size_t order)
{
    return row(path).pack_doubles(order);
}

void reflect_columns(kernel_path path, index_set rows, std::size_t cols, const view& c,
                     const double* vr, double limit, double* pack)
{
    if (rows.count == 0 || cols == 0)
        return;
    row(path).reflect(rows, cols, c, vr, limit, pack);
}

}  // namespace householder
