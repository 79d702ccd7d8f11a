// The vectors of doubles the kernel paths compute with (128, 256 and 512
// bits: 2, 4 and 8 doubles) and the few operations on them that the
// register tiles and the packing use: whole and partial loads and stores,
// a product with one operand broadcast from memory, and the multiply-add
// rounded once.  Each is inlined into a function compiled for the path's
// instructions, so none of them is ever compiled for an instruction set
// on its own.
#pragma once

#include <cstddef>

namespace householder::kernel {

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

template <class V>
constexpr std::size_t lanes = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline void load(V& x, const double* p)
{
    __builtin_memcpy(&x, p, sizeof x);
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& x)
{
    __builtin_memcpy(p, &x, sizeof x);
}

// The first n lanes of x from p[0 .. n-1], the others zero.
template <class V>
[[gnu::always_inline]] inline void load_lanes(V& x, const double* p, std::size_t n)
{
    double lane[lanes<V>] = {};
    for (std::size_t i = 0; i < n; ++i)
        lane[i] = p[i];
    load(x, lane);
}

// The first n lanes of x to p[0 .. n-1].
template <class V>
[[gnu::always_inline]] inline void store_lanes(double* p, const V& x, std::size_t n)
{
    double lane[lanes<V>];
    store(lane, x);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = lane[i];
}

// t * h with h broadcast to every lane from memory.  With 512-bit vectors
// the broadcast is taken into the multiply (an embedded broadcast): on some
// cores a broadcast of its own is an operation of the units that multiply
// and add, one for every NV products of the tile, where the embedded one
// is part of the load.  The same product either way.  GCC checks the
// instruction's operands once it is inlined into the function compiled for
// AVX-512; clang checks them in this template, where 512-bit registers are
// not known, so clang gets the plain product.
template <class V>
[[gnu::always_inline]] inline void times_broadcast(V& product, const V& t, const double* h)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    if constexpr (sizeof(V) == 64) {
        asm("vmulpd %2%{1to8%}, %1, %0" : "=v"(product) : "v"(t), "m"(*h));
        return;
    }
#endif
    product = t * *h;
}

// acc + a * b, each lane rounded once.
template <class V>
[[gnu::always_inline]] inline void fused(V& acc, const V& a, const V& b)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    if constexpr (sizeof(V) == 64) {
        V sum;
        asm("vfmadd231pd %2, %1, %0" : "=v"(sum) : "v"(a), "v"(b), "0"(acc));
        acc = sum;
        return;
    } else if constexpr (sizeof(V) == 32) {
        V sum;
        asm("vfmadd231pd %2, %1, %0" : "=x"(sum) : "x"(a), "x"(b), "0"(acc));
        acc = sum;
        return;
    }
#endif
    for (std::size_t i = 0; i < lanes<V>; ++i)
        acc[i] = __builtin_fma(a[i], b[i], acc[i]);
}

// acc + t * h, rounded once (a fused multiply-add), h broadcast to every
// lane from memory: for the blocked method's products, whose multiply-adds
// are fused on every path.  With 512-bit vectors under GCC the instruction
// takes h with an embedded broadcast, as in times_broadcast; elsewhere h is
// broadcast into a vector for `fused` (adding it to +0.0 turns a -0.0 h
// into +0.0, which changes no sum: the sums start from +0.0, so acc is
// never -0.0).
template <class V>
[[gnu::always_inline]] inline void fused_broadcast(V& acc, const V& t, const double* h)
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)
    // The sum comes out in a register of its own, tied to acc's: written
    // as an operand read and written, GCC keeps a tile's sums in memory.
    if constexpr (sizeof(V) == 64) {
        V sum;
        asm("vfmadd231pd %2%{1to8%}, %1, %0" : "=v"(sum) : "v"(t), "m"(*h), "0"(acc));
        acc = sum;
        return;
    }
#endif
    fused(acc, t, V{} + *h);
}

}  // namespace householder::kernel
