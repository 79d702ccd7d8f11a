#include "householder/blocked/products.h"

#include "householder/blocked/apply.h"
#include "householder/kernel/blocking.h"

namespace householder::blocked {

// One pair of entry points per path, in apply_PATH.cpp.
#define HSOLVE_BLOCKED_PATH(name)                                                              \
    void reflect_##name(reflector_set& p, double* scratch);                                           \
    void pack_##name(const reflector_set& p, double* u);                                              \
    void prepare_##name(reflector_set& p, double* u, double* g, double* work);                        \
    void apply_##name(const reflector_set& p, const double* u, const view& c, const index_set& at,    \
                      std::size_t cols, double* work);
HSOLVE_BLOCKED_PATH(portable)
HSOLVE_BLOCKED_PATH(avx2)
HSOLVE_BLOCKED_PATH(avx512)
#undef HSOLVE_BLOCKED_PATH

namespace {

// The path whose products run: the 256-bit one fuses its multiply-adds,
// and where the CPU has no vector FMA the 128-bit one does it instead (the
// same bits).
kernel_path products_path(kernel_path path)
{
#if defined(__x86_64__) || defined(__i386__)
    if (path == kernel_path::avx2 && !__builtin_cpu_supports("fma"))
        return kernel_path::portable;
#endif
    return path;
}

template <class F>
auto by_path(kernel_path path, F f)
{
    path = products_path(path);
    using namespace kernel;
    switch (path) {
    case kernel_path::avx512: return f(blocking_avx512{});
    case kernel_path::avx2: return f(blocking_avx2{});
    default: return f(blocking_portable{});
    }
}

}  // namespace

std::size_t u_doubles(kernel_path path, std::size_t order, std::size_t width)
{
    return by_path(path, [&](auto b) { return panel_blocking<decltype(b)>::u_doubles(order, width); });
}

std::size_t work_doubles(kernel_path path, std::size_t order)
{
    return by_path(path, [&](auto b) { return panel_blocking<decltype(b)>::work_doubles(order); });
}

void reflect_block(kernel_path path, reflector_set& p, double* scratch)
{
    switch (products_path(path)) {
#if defined(__x86_64__) || defined(__i386__)
    case kernel_path::avx512: reflect_avx512(p, scratch); return;
    case kernel_path::avx2: reflect_avx2(p, scratch); return;
#endif
    default: reflect_portable(p, scratch); return;
    }
}

void pack_reflectors(kernel_path path, const reflector_set& p, double* u)
{
    switch (products_path(path)) {
#if defined(__x86_64__) || defined(__i386__)
    case kernel_path::avx512: pack_avx512(p, u); return;
    case kernel_path::avx2: pack_avx2(p, u); return;
#endif
    default: pack_portable(p, u); return;
    }
}

void form_compact_wy(kernel_path path, reflector_set& p, double* u, double* g, double* work)
{
    switch (products_path(path)) {
#if defined(__x86_64__) || defined(__i386__)
    case kernel_path::avx512: prepare_avx512(p, u, g, work); return;
    case kernel_path::avx2: prepare_avx2(p, u, g, work); return;
#endif
    default: prepare_portable(p, u, g, work); return;
    }
}

void apply_set(kernel_path path, const reflector_set& p, const double* u, const view& c, index_set at,
                 std::size_t cols, double* work)
{
    switch (products_path(path)) {
#if defined(__x86_64__) || defined(__i386__)
    case kernel_path::avx512: apply_avx512(p, u, c, at, cols, work); return;
    case kernel_path::avx2: apply_avx2(p, u, c, at, cols, work); return;
#endif
    default: apply_portable(p, u, c, at, cols, work); return;
    }
}

}  // namespace householder::blocked
