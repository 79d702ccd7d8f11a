// A panel's reflections applied to the columns after it by matrix
// products, on the micro-kernel of the default method (micro_kernel.h)
// with the blocking and packing of this file.  For each column C (of A or
// of the right-hand sides), over the panel's rows S:
//
//   W(j)   = chunked sum over q of U(q, j) C(q)                W = U' C
//   W'(j)  = sum over l <= j, ascending, of T(l, j) W(l)       W' = T' W
//   C(q)   = C(q) - (sum over j, ascending, of U(q, j) W'(j))  C = C - U W'
//
// each sum from +0.0 and every multiply and add rounded on its own, so
// each column's result depends on that column, U and T alone: not on how
// the columns are blocked or shared, nor on the vector width.  A column of
// nothing but exact zeros over S is left as it is (where U and T are
// finite the product leaves it so anyway), so that the columns a panel
// cannot reach need not be read.
//
// U is packed twice per panel: as MR columns at a time over the rows of S
// (the left operand of W = U' C) and as MR rows at a time over the depth
// nb (the left operand of C - U W').  The columns are taken a block at a
// time, packed whole over S (packing.h) into panels of NR columns; the
// depth blocks of W = U' C are the chunks of rows (definition.h), the
// first stored and each later one added, which is the chunked sum.  W is
// kept in panels of NR columns, nb rows each, which W' = T' W overwrites in
// place and the product C - U W' reads.  G = U' U, which T is formed from,
// is W for the columns of U itself.
//
// Where a block holds an entry that reaches the panel's limit (range.h),
// its columns whose results are not finite are computed again, scaled,
// from the packed block, before it is packed over.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "householder/blocked/panel.h"
#include "householder/blocked/range.h"
#include "householder/blocked_product.h"
#include "householder/packing.h"

namespace householder::blocked {

// Doubles of one block of packed columns, at most, unless one panel of
// them is more: with the block itself, within the L2 cache of current
// cores.
constexpr std::size_t block_budget = 64 * 1024;

// Columns of one block, at most: where the panel reaches few rows, wide
// blocks would cost W's storage for nothing.
constexpr std::size_t block_columns = 512;

template <class B>
struct panel_blocking {
    static constexpr int MR = B::MR;
    static constexpr std::size_t NR = B::NR;
    // Rows of W: nb rounded up to whole tiles.
    static std::size_t w_rows(std::size_t nb) { return kernel::round_up(nb, MR); }
    static constexpr std::size_t most_columns = kernel::round_up(block_columns, NR);
    // Blocks of equal width, each a whole number of panels, at most
    // block_budget doubles of `count` rows (or one panel) and most_columns.
    static std::size_t column_block(std::size_t cols, std::size_t count)
    {
        const std::size_t most =
            std::clamp(block_budget / std::max<std::size_t>(count, 1) / NR * NR, NR, most_columns);
        const std::size_t blocks = (cols + most - 1) / most;
        return kernel::round_up((cols + blocks - 1) / blocks, NR);
    }
    // The packed U of a panel of up to `order` rows, both ways.
    static std::size_t u_doubles(std::size_t order)
    {
        return 2 * (order + MR) * kernel::round_up(panel_width, MR) + 2 * 64 / sizeof(double);
    }
    // One member's buffers for panels of up to `order` rows: a packed block
    // (or U packed as columns, for G), W for it, and scratch for a column
    // computed again.
    static std::size_t work_doubles(std::size_t order)
    {
        const std::size_t widest = std::max(NR, kernel::round_up(panel_width, NR));
        return std::max(block_budget, order * widest) + w_rows(panel_width) * most_columns + 2 * order +
               2 * panel_width + 3 * 64 / sizeof(double);
    }
};

// U of panel p into ut (MR columns at a time: for each group of MR
// columns, MR doubles for each row q) and up (MR rows at a time: for each
// group of MR rows, MR doubles for each j < nb; rows past the last zero).
template <class B>
void pack_reflectors(const panel& p, double* ut, double* up)
{
    constexpr int MR = B::MR;
    const std::size_t count = p.rows.count, nb = p.nb;
    const std::size_t groups = panel_blocking<B>::w_rows(nb) / MR;
    for (std::size_t g = 0; g < groups; ++g) {
        double* dst = ut + g * count * MR;
        for (std::size_t q = 0; q < count; ++q)
            for (int r = 0; r < MR; ++r) {
                const std::size_t j = g * MR + r;
                dst[q * MR + r] = j < nb ? reflector_entry(p, q, j) : 0.0;
            }
    }
    for (std::size_t q0 = 0; q0 < count; q0 += MR) {
        double* dst = up + q0 * nb;
        for (std::size_t j = 0; j < nb; ++j)
            for (int r = 0; r < MR; ++r) {
                const std::size_t q = q0 + r;
                dst[j * MR + r] = q < count ? reflector_entry(p, q, j) : 0.0;
            }
    }
}

// W = U' C for `nc` columns packed over S in panels of NR (bp: panel q at
// bp + q * NR * count), into w: panel q at w + q * rows * NR, row j at
// j * NR, rows = w_rows(nb).  W's rows past nb hold products with zeros.
template <class B>
[[gnu::always_inline]] inline void product_w(const panel& p, const double* ut, const double* bp,
                                             std::size_t nc, double* w)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count;
    const std::size_t rows = panel_blocking<B>::w_rows(p.nb);
    for (std::size_t ir = 0; ir < rows; ir += MR) {
        const double* a = ut + ir * count;
        for (std::size_t k = 0; k < p.chunks; ++k) {
            const std::size_t q0 = p.chunk_starts[k], kc = p.chunk_starts[k + 1] - q0;
            for (std::size_t jr = 0; jr < nc; jr += NR) {
                double* c[MR];
                for (int r = 0; r < MR; ++r)
                    c[r] = w + jr * rows + (ir + r) * NR;
                const double* b = bp + jr * count + q0 * NR;
                if (k == 0)
                    kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::store>(kc, a + q0 * MR, b, c,
                                                                                      true, 0);
                else
                    kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::add>(kc, a + q0 * MR, b, c,
                                                                                    true, 0);
            }
        }
    }
}

// W' = T' W in place, for nc columns of W as product_w leaves them.
template <class B>
[[gnu::always_inline]] inline void times_t(const panel& p, std::size_t nc, double* w)
{
    using V = typename B::vector;
    constexpr std::size_t W = kernel::lanes<V>;
    constexpr std::size_t NR = B::NR, NV = NR / W;
    const std::size_t rows = panel_blocking<B>::w_rows(p.nb);
    for (std::size_t jr = 0; jr < nc; jr += NR) {
        double* base = w + jr * rows;
        for (std::size_t j = p.nb; j-- > 0;) {
            V acc[NV] = {};
            for (std::size_t l = 0; l <= j; ++l) {
                const double t = p.t[l * panel_width + j];
                for (std::size_t v = 0; v < NV; ++v) {
                    V x;
                    kernel::load(x, base + l * NR + v * W);
                    acc[v] = x * t + acc[v];
                }
            }
            for (std::size_t v = 0; v < NV; ++v)
                kernel::store(base + j * NR + v * W, acc[v]);
        }
    }
}

// C - U W' for nc columns of C from column jc of view c, rows S.
template <class B>
[[gnu::always_inline]] inline void subtract_product(const panel& p, const double* up, const double* w,
                                                    const view& c, std::size_t jc, std::size_t nc)
{
    using V = typename B::vector;
    constexpr int MR = B::MR, NV = B::NV;
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count, nb = p.nb;
    const std::size_t rows = panel_blocking<B>::w_rows(nb);
    alignas(64) double spare[NR] = {};
    for (std::size_t q0 = 0; q0 < count; q0 += MR) {
        const std::size_t mr = std::min<std::size_t>(MR, count - q0);
        double* crow[MR];
        for (std::size_t r = 0; r < static_cast<std::size_t>(MR); ++r)
            crow[r] = r < mr ? c.row(p.rows[q0 + r]) + jc : nullptr;
        const double* a = up + q0 * nb;
        for (std::size_t jr = 0; jr < nc; jr += NR) {
            double* cp[MR];
            for (int r = 0; r < MR; ++r)
                cp[r] = crow[r] ? crow[r] + jr : spare;
            const double* b = w + jr * rows;
            if (nc - jr >= NR)
                kernel::micro_kernel<V, MR, NV, NR, false, kernel::finish::subtract>(nb, a, b, cp, true, 0);
            else
                kernel::edge_kernel<V, MR, NV, NR, kernel::finish::subtract>(nc - jr, nb, a, b, cp, true);
        }
    }
}

// U packed both ways (pack_reflectors), G = U' U by product_w on U packed
// as columns, then T (form_t).  `work` is a member's buffer.
template <class B>
[[gnu::always_inline]] inline void prepare_panel(panel& p, double* ut, double* up, double* work)
{
    pack_reflectors<B>(p, ut, up);
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count, nb = p.nb;
    const std::size_t cols = kernel::round_up(nb, NR);
    double* bp = kernel::align64(work);
    for (std::size_t q = 0; q < count; ++q)
        for (std::size_t j = 0; j < cols; ++j)
            bp[(j / NR) * NR * count + q * NR + j % NR] = j < nb ? reflector_entry(p, q, j) : 0.0;
    double* w = kernel::align64(bp + cols * count);
    product_w<B>(p, ut, bp, cols, w);
    const std::size_t rows = panel_blocking<B>::w_rows(nb);
    // G(l, j) is row l of W, column j: in panel j / NR at lane j % NR.
    alignas(64) double g[panel_width * panel_width];
    for (std::size_t l = 0; l < nb; ++l)
        for (std::size_t j = 0; j < nb; ++j)
            g[l * panel_width + j] = w[(j / NR) * NR * rows + l * NR + j % NR];
    form_t(p, g, panel_width);
}

// Column j of view c after the panel's product, its entries before at
// t[q * stride]: computed again, scaled, where the range rule says so
// (range.h).  `scratch` holds 2 rows.count + 2 nb doubles.
inline void redo_packed_column(const panel& p, const double* t, std::size_t stride, const view& c,
                               std::size_t j, double* scratch)
{
    const std::size_t count = p.rows.count;
    double* in = scratch;
    for (std::size_t q = 0; q < count; ++q)
        in[q] = t[q * stride];
    int e = 0;
    if (!needs_scaling(in, count, p.limit, e))
        return;
    bool overflowed = false;
    for (std::size_t q = 0; q < count && !overflowed; ++q)
        overflowed = !std::isfinite(c.row(p.rows[q])[j]);
    if (!overflowed)
        return;
    redo_panel_column(
        in, [&](std::size_t q, std::size_t l) { return reflector_entry(p, q, l); }, p.rows, p.nb, p.t,
        panel_width, e, [&](std::size_t q) -> double& { return c.row(p.rows[q])[j]; }, scratch + count);
}

// Column j of view c, when its entries before, at t[q * stride], were all
// exact zeros: those entries again.
inline void restore_zero_column(const panel& p, const double* t, std::size_t stride, const view& c,
                                std::size_t j)
{
    const std::size_t count = p.rows.count;
    for (std::size_t q = 0; q < count; ++q)
        if (!(t[q * stride] == 0.0))
            return;
    for (std::size_t q = 0; q < count; ++q)
        c.row(p.rows[q])[j] = t[q * stride];
}

// The panel applied to `cols` columns of view c (rows S), in place.
// `work` holds panel_blocking<B>::work_doubles(order) for an order at
// least the panel's rows.
template <class B>
[[gnu::always_inline]] inline void apply_panel(const panel& p, const double* ut, const double* up, const view& c, std::size_t cols,
                 double* work)
{
    constexpr std::size_t NR = B::NR;
    const std::size_t count = p.rows.count;
    if (cols == 0 || count == 0)
        return;
    const std::size_t nc_max = panel_blocking<B>::column_block(cols, count);
    const std::size_t rows = panel_blocking<B>::w_rows(p.nb);
    double* tp = kernel::align64(work);
    double* w = kernel::align64(tp + count * nc_max);
    double* scratch = kernel::align64(w + rows * nc_max);
    const magnitude_watch watch(p.limit);
    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        const std::uint64_t any = kernel::pack_columns<NR>(c, p.rows, jc, nc, watch, tp);
        product_w<B>(p, ut, tp, nc, w);
        times_t<B>(p, nc, w);
        subtract_product<B>(p, up, w, c, jc, nc);
        if (p.finite && any >> 63)
            for (std::size_t j = 0; j < nc; ++j)
                redo_packed_column(p, tp + j / NR * NR * count + j % NR, NR, c, jc + j, scratch);
        // A column of exact zeros over S is left as it is.  Where U and T
        // are finite, the product leaves it so; otherwise it is put back.
        if (!p.finite)
            for (std::size_t j = 0; j < nc; ++j)
                restore_zero_column(p, tp + j / NR * NR * count + j % NR, NR, c, jc + j);
    }
}

}  // namespace householder::blocked
