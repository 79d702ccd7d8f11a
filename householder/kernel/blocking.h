// The register tile of each kernel path and the sizes of the buffers a
// product packs its operands into.
//
// A path's tile is MR rows by NV vectors (NR = NV * W columns, W doubles
// to a vector).  Both methods' products run on it: the default method's
// (reflection_product.h), whose sizes are here, and the blocked method's
// (householder/blocked/set_blocking.h), which has sizes of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "householder/kernel/vector.h"

namespace householder::kernel {

constexpr std::size_t KC = 256;               // depth of one panel of H, at most
constexpr std::size_t T_BUDGET = 128 * 1024;  // doubles of one packed block of columns, at most,
                                              // unless one panel of them is more

// A whole number of `unit`s, at least `least`.
constexpr std::size_t round_up(std::size_t least, std::size_t unit)
{
    return (least + unit - 1) / unit * unit;
}

inline double* align64(double* p)
{
    auto a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<double*>((a + 63) & ~std::uintptr_t{63});
}

// Depth blocks of equal length, none longer than KC.
inline std::size_t depth_block(std::size_t depth)
{
    const std::size_t blocks = (depth + KC - 1) / KC;
    return (depth + blocks - 1) / blocks;
}

// Sizes of the packed blocks for a product whose rows and columns are at
// most `order`.
template <class V, int MR_, int NV_>
struct blocking {
    using vector = V;
    static constexpr int MR = MR_;
    static constexpr int NV = NV_;
    static constexpr std::size_t NR = NV * lanes<V>;

    // Columns of one packed block, `count` rows deep: blocks of equal width,
    // each a whole number of panels, at most T_BUDGET doubles or one panel.
    // With rows and columns at most `order`, a block is at most
    // t_doubles(order).
    static std::size_t column_block(std::size_t cols, std::size_t count)
    {
        const std::size_t most = std::max(NR, T_BUDGET / count / NR * NR);
        const std::size_t blocks = (cols + most - 1) / most;
        return round_up((cols + blocks - 1) / blocks, NR);
    }
    static std::size_t t_doubles(std::size_t order)
    {
        return std::min(std::max(T_BUDGET, order * NR), order * round_up(order, NR));
    }
    static constexpr std::size_t h_doubles = MR * KC;
    // The packed columns, the panel of H and twice `order` doubles for
    // computing a column again, each part on a 64-byte boundary.
    static std::size_t pack_doubles(std::size_t order)
    {
        return t_doubles(order) + h_doubles + 2 * order + 3 * 64 / sizeof(double);
    }
};

// The register tiles of each vector width: MR rows by NV vectors.  Each step
// of l needs MR*NV accumulators, NV loaded vectors and a few products in
// flight, within the 32 (AVX-512) or 16 (AVX2, SSE2) vector registers.  The
// 128-bit tile has 12 independent sums: cores with three 128-bit units need
// them all busy.
using blocking_portable = blocking<v2d, 4, 3>;
using blocking_avx2 = blocking<v4d, 4, 2>;
using blocking_avx512 = blocking<v8d, 8, 3>;

}  // namespace householder::kernel
