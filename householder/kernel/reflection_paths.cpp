// The default method's product compiled for each kernel path: one body,
// reflection_product() over the path's tile, given the path's instructions
// function by function ([[gnu::target]]), never file by file, so that no
// inline function this file compiles (which the program may keep for every
// caller) is compiled for instructions the CPU may lack; and the table of
// the paths' rows.
#include "householder/kernel/reflection_paths.h"

#include "householder/kernel/blocking.h"
#include "householder/kernel/reflection_product.h"

namespace householder::kernel {

namespace {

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

constexpr reflection_path reference{1, 1, &no_buffer, &reflect_portable};

// In the order of kernel_path.
constexpr const reflection_path* rows[] = {&reference, &portable, &avx2, &avx512};
static_assert(static_cast<int>(kernel_path::reference) == 0 && static_cast<int>(kernel_path::portable) == 1 &&
              static_cast<int>(kernel_path::avx2) == 2 && static_cast<int>(kernel_path::avx512) == 3);

}  // namespace

const reflection_path& reflection_entries(kernel_path path)
{
    return *rows[static_cast<std::size_t>(path)];
}

}  // namespace householder::kernel
