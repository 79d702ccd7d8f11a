// The blocking loops of the register-blocked product C = H T around a
// micro-kernel of MR rows by NV vectors (micro_kernel.h).
//
// The depth is cut into blocks of at most KC steps; T is packed kc deep by
// as many columns as T_BUDGET doubles allow (1 MB, within the L2 cache of
// current cores; up to N = 630 or so all columns at once, so that H is
// packed only once per product); H is packed MC rows by kc deep and stays
// in L2 beside it, each MR-tall panel of it in L1.
//
// Edge tiles are computed in place with as few vectors as cover their
// columns.  Rows past the last one are pointed at a scratch row whose
// results are dropped; the padding of the packed panels is zero.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "householder/matrix.h"
#include "householder/micro_kernel.h"
#include "householder/packing.h"

namespace householder::kernel {

constexpr std::size_t KC = 256;               // depth of one block, at most
constexpr std::size_t T_BUDGET = 128 * 1024;  // doubles of one packed block of T, at most
constexpr std::size_t MC_MIN = 96;            // rows of one packed block of H, at least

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

// Depth blocks of equal length, none longer than KC: no short last block
// that would cost a whole pass over C.
inline std::size_t depth_block(std::size_t depth)
{
    const std::size_t blocks = (depth + KC - 1) / KC;
    return (depth + blocks - 1) / blocks;
}

// Sizes of the packed blocks for a product whose rows, columns and depth
// are all at most `order`.
template <class V, int MR_, int NV_>
struct blocking {
    using vector = V;
    static constexpr int MR = MR_;
    static constexpr int NV = NV_;
    static constexpr std::size_t NR = NV * lanes<V>;
    static constexpr std::size_t MC = round_up(MC_MIN, MR);

    static_assert(T_BUDGET / KC >= NR, "a block of T holds at least one panel");

    // Columns of one packed block of T, kc deep: blocks of equal width, each
    // a whole number of panels and at most T_BUDGET doubles.
    static std::size_t column_block(std::size_t cols, std::size_t kc)
    {
        const std::size_t most = T_BUDGET / kc / NR * NR;
        const std::size_t blocks = (cols + most - 1) / most;
        return round_up((cols + blocks - 1) / blocks, NR);
    }
    static std::size_t t_doubles(std::size_t order)
    {
        return std::min(T_BUDGET, std::min(KC, order) * round_up(order, NR));
    }
    static std::size_t h_doubles(std::size_t order)
    {
        return std::min(KC, order) * std::min(MC, round_up(order, MR));
    }
    static std::size_t pack_doubles(std::size_t order)
    {
        // Both blocks, each starting on a 64-byte boundary.
        return t_doubles(order) + h_doubles(order) + 2 * 64 / sizeof(double);
    }
};

// C(rows[i], j) = sum over p ascending of T(depth[p], j) * H(rows[i], depth[p])
// for i < rows.count, j < cols; depth.count > 0.
template <class B>
[[gnu::always_inline]] inline void product_blocked(const index_set& rows, std::size_t cols,
                                                   const index_set& depth, const view& c,
                                                   const view& h, const view& t, double* pack)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t order = std::max({rows.count, cols, depth.count});
    double* tp = align64(pack);
    double* hp = align64(tp + B::t_doubles(order));
    const std::size_t kc_max = depth_block(depth.count);
    const std::size_t nc_max = B::column_block(cols, kc_max);
    alignas(64) double spare[NR] = {};  // C's rows past the last
    static const double zeros[KC] = {};  // H's rows past the last

    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        for (std::size_t pc = 0; pc < depth.count; pc += kc_max) {
            const std::size_t kc = std::min(kc_max, depth.count - pc);
            const bool first = pc == 0;
            pack_t<NR>(t, depth, pc, kc, jc, nc, tp);

            for (std::size_t ic = 0; ic < rows.count; ic += B::MC) {
                const std::size_t mc = std::min(B::MC, rows.count - ic);
                pack_h<MR>(h, rows, ic, mc, depth, pc, kc, zeros, hp);

                for (std::size_t ir = 0; ir < mc; ir += MR) {
                    const std::size_t mr = std::min<std::size_t>(MR, mc - ir);
                    const double* ap = hp + ir * kc;
                    double* crow[MR];
                    for (std::size_t r = 0; r < MR; ++r)
                        crow[r] = r < mr ? c.row(rows[ic + ir + r]) + jc : nullptr;

                    for (std::size_t jr = 0; jr < nc; jr += NR) {
                        const double* bp = tp + jr * kc;
                        double* cp[MR];
                        for (std::size_t r = 0; r < MR; ++r)
                            cp[r] = crow[r] ? crow[r] + jr : spare;
                        if (nc - jr >= NR)
                            micro_kernel<V, MR, NV, NR, false>(kc, ap, bp, cp, first, 0);
                        else
                            edge_kernel<V, MR, NV, NR>(nc - jr, kc, ap, bp, cp, first);
                    }
                }
            }
        }
    }
}

// The register tiles of each vector width: MR rows by NV vectors.  Each step
// of l needs MR*NV accumulators, NV loaded vectors and a few products in
// flight, within the 32 (AVX-512) or 16 (AVX2, SSE2) vector registers.  The
// 128-bit tile has 12 independent sums: cores with three 128-bit units need
// them all busy.
using blocking_portable = blocking<v2d, 4, 3>;
using blocking_avx2 = blocking<v4d, 4, 2>;
using blocking_avx512 = blocking<v8d, 8, 3>;

// One product per path, each in a file of its own that compiles it for its
// instructions; the contract of product() in product.h, with depth.count > 0.
void product_portable(const index_set& rows, std::size_t cols, const index_set& depth,
                      const view& c, const view& h, const view& t, double* pack);
void product_avx2(const index_set& rows, std::size_t cols, const index_set& depth,
                  const view& c, const view& h, const view& t, double* pack);
void product_avx512(const index_set& rows, std::size_t cols, const index_set& depth,
                    const view& c, const view& h, const view& t, double* pack);

}  // namespace householder::kernel
