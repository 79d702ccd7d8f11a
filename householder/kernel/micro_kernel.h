// The register tile of the product C = H T, for any vector width.
//
// The micro-kernel keeps an MR x NR tile of C in registers (NR = NV vectors
// of W doubles) and, for l ascending, broadcasts H(r, l) of each of its MR
// rows, multiplies it into row l of T and adds the product to the
// accumulator:
//
//   acc(r, j) = T(l, j) * H(r, l) + acc(r, j)
//
// exactly the operation of the reference loops, in the same order for every
// element (the multiply and the add rounded each on its own).  A tile that continues an earlier depth block loads its partial
// sums from C, stored there as doubles, which changes no bit; only the first
// block starts from +0.0.
//
// Its operands are packed panels (see packing.h): kc steps of MR doubles of
// H, and kc rows of T, BS doubles apart.  Only the C tile is reached through
// the caller's rows.
//
// The blocked method (householder/blocked/) takes the same tile with the
// other ends a sum can have (`finish`): its sums start from +0.0 in every
// depth block, and the block's sum is then added to C or subtracted from
// it.
#pragma once

#include <cstddef>

#include "householder/kernel/vector.h"

namespace householder::kernel {

// How a tile's sums end up in C.
enum class finish {
    store,     // from +0.0 (first) or from C's partial sums, stored in C
    add,       // from +0.0, then C = C + sum
    subtract,  // from +0.0, then C = C - sum
};

// C(r, 0 .. NV*W-1) for r < MR, over kc steps of l.  ap is the packed panel
// of H, bp the packed panel of T, c[r] points at C(r, 0).  With EDGE, only
// the first `last` columns of the last vector are C's: only they are read
// and written.  `first` matters to finish::store alone.  FUSED: each
// multiply-add rounded once (fused_broadcast).
template <class V, int MR, int NV, std::size_t BS, bool EDGE, finish F = finish::store, bool FUSED = false>
[[gnu::always_inline]] inline void micro_kernel(std::size_t kc, const double* ap,
                                                const double* bp, double* const* c,
                                                bool first, std::size_t last)
{
    constexpr std::size_t W = lanes<V>;
    V acc[MR][NV];
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v) {
            if (F != finish::store || first)
                acc[r][v] = V{};
            else if (EDGE && v == NV - 1)
                load_lanes(acc[r][v], c[r] + v * W, last);
            else
                load(acc[r][v], c[r] + v * W);
        }
    for (std::size_t l = 0; l < kc; ++l, ap += MR, bp += BS) {
        V t[NV];
        for (int v = 0; v < NV; ++v)
            load(t[v], bp + v * W);
        for (int r = 0; r < MR; ++r)
            for (int v = 0; v < NV; ++v) {
                if constexpr (FUSED) {
                    fused_broadcast(acc[r][v], t[v], ap + r);
                } else {
                    V p;
                    times_broadcast(p, t[v], ap + r);
                    acc[r][v] = p + acc[r][v];
                }
            }
    }
    if constexpr (F != finish::store)
        for (int r = 0; r < MR; ++r)
            for (int v = 0; v < NV; ++v) {
                V x;
                if (EDGE && v == NV - 1)
                    load_lanes(x, c[r] + v * W, last);
                else
                    load(x, c[r] + v * W);
                acc[r][v] = F == finish::add ? x + acc[r][v] : x - acc[r][v];
            }
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v) {
            if (EDGE && v == NV - 1)
                store_lanes(c[r] + v * W, acc[r][v], last);
            else
                store(c[r] + v * W, acc[r][v]);
        }
}

// A tile of nr < NR columns (BS = NR): the kernel with ceil(nr / W)
// vectors, the last one partial.
template <class V, int MR, int NV, std::size_t BS, finish F = finish::store, bool FUSED = false>
[[gnu::always_inline]] inline void edge_kernel(std::size_t nr, std::size_t kc,
                                               const double* ap, const double* bp,
                                               double* const* c, bool first)
{
    constexpr std::size_t W = lanes<V>;
    if constexpr (NV > 1) {
        if (nr <= (NV - 1) * W) {
            edge_kernel<V, MR, NV - 1, BS, F, FUSED>(nr, kc, ap, bp, c, first);
            return;
        }
    }
    micro_kernel<V, MR, NV, BS, true, F, FUSED>(kc, ap, bp, c, first, nr - (NV - 1) * W);
}

}  // namespace householder::kernel
