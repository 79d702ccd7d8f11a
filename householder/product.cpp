#include "householder/product.h"

#include <algorithm>
#include <cstdint>

namespace householder {

void product_reference(std::size_t rows, std::size_t cols, std::size_t depth,
                       const view& c, const view& h, const view& t)
{
    for (std::size_t i = 0; i < rows; ++i) {
        double* ci = c.row(i);
        const double* hi = h.row(i);
        for (std::size_t j = 0; j < cols; ++j) {
            double s = 0.0;
            for (std::size_t l = 0; l < depth; ++l)
                s = t.row(l)[j] * hi[l] + s;
            ci[j] = s;
        }
    }
}

namespace {

// ---------------------------------------------------------------------------
// Register-blocked product.
//
// The micro-kernel keeps an MR x NR tile of C in registers (NR = NV vectors
// of W doubles) and, for l ascending, broadcasts H(r, l) of each of its MR
// rows, multiplies it into row l of T and adds the product to the
// accumulator:
//
//   acc(r, j) = T(l, j) * H(r, l) + acc(r, j)
//
// exactly the operation of the reference loops, in the same order for every
// element.  The depth is cut into blocks of at most KC; between blocks the
// partial sums are stored in C as doubles and loaded again, which changes
// no bit.  Only the first block starts from +0.0.
//
// Around the kernel, both operands are packed block by block into one small
// buffer, whatever the storage: T (kc rows by nc columns) into NR-wide
// panels, H (MC rows by kc columns) into MR-tall panels with l outermost.
// The kernel then reads two contiguous streams, and only the C tile is
// reached through the rows of A: few pages are in play at a time, which
// matters more than any cache on large orders.
//
// Edge tiles are computed in place with as few vectors as cover their
// columns; the last vector is read and written lane by lane.  Rows past the
// last one are pointed at a scratch row whose results are dropped; the
// padding of the packed panels is zero.
// ---------------------------------------------------------------------------

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef double v8d __attribute__((vector_size(64)));

// Blocks.  T is packed kc deep by as many columns as T_BUDGET doubles allow
// (1 MB, within the L2 cache of current cores; up to N = 630 or so all
// columns at once, so that H is packed only once per product); H is packed
// MC rows by kc deep and stays in L2 beside it, each MR-tall panel of it in
// L1.
constexpr std::size_t KC = 256;               // depth of one block, at most
constexpr std::size_t T_BUDGET = 128 * 1024;  // doubles of one packed block of T, at most
constexpr std::size_t MC_MIN = 96;            // rows of one packed block of H, at least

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

template <class V>
constexpr std::size_t lanes = sizeof(V) / sizeof(double);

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

// A whole number of `unit`s, at least `least`.
constexpr std::size_t round_up(std::size_t least, std::size_t unit)
{
    return (least + unit - 1) / unit * unit;
}

// C(r, 0 .. NV*W-1) for r < MR, over kc steps of l.  ap is the packed panel
// of H (kc steps of MR doubles), bp the packed panel of T (kc rows, BS
// doubles apart), c[r] points at C(r, 0).  With EDGE, only the first `last`
// columns of the last vector are C's: only they are read and written.
template <class V, int MR, int NV, std::size_t BS, bool EDGE>
[[gnu::always_inline]] inline void micro_kernel(std::size_t kc, const double* ap,
                                                const double* bp, double* const* c,
                                                bool first, std::size_t last)
{
    constexpr std::size_t W = lanes<V>;
    V acc[MR][NV];
    for (int r = 0; r < MR; ++r)
        for (int v = 0; v < NV; ++v) {
            if (first)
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
        for (int r = 0; r < MR; ++r) {
            const double hr = ap[r];
            for (int v = 0; v < NV; ++v)
                acc[r][v] = t[v] * hr + acc[r][v];
        }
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
template <class V, int MR, int NV, std::size_t BS>
[[gnu::always_inline]] inline void edge_kernel(std::size_t nr, std::size_t kc,
                                               const double* ap, const double* bp,
                                               double* const* c, bool first)
{
    constexpr std::size_t W = lanes<V>;
    if constexpr (NV > 1) {
        if (nr <= (NV - 1) * W) {
            edge_kernel<V, MR, NV - 1, BS>(nr, kc, ap, bp, c, first);
            return;
        }
    }
    micro_kernel<V, MR, NV, BS, true>(kc, ap, bp, c, first, nr - (NV - 1) * W);
}

// T(l0 .. l0+kc-1, j0 .. j0+nc-1) into panels of NR columns, each kc rows
// of NR doubles; columns past nc are zero.  T is read row by row, each row
// from start to end, which streams at the speed of a plain copy.
template <std::size_t NR>
[[gnu::always_inline]] inline void pack_t(const view& t, std::size_t l0,
                                          std::size_t kc, std::size_t j0,
                                          std::size_t nc, double* pack)
{
    const std::size_t full = nc / NR * NR;
    for (std::size_t l = 0; l < kc; ++l) {
        const double* src = t.row(l0 + l) + j0;
        double* dst = pack + l * NR;  // row l of the first panel
        std::size_t jp = 0;
        for (; jp < full; jp += NR)
            std::copy_n(src + jp, NR, dst + jp * kc);
        if (jp < nc) {
            std::copy_n(src + jp, nc - jp, dst + jp * kc);
            std::fill(dst + jp * kc + (nc - jp), dst + jp * kc + NR, 0.0);
        }
    }
}

// H(i0 .. i0+mc-1, l0 .. l0+kc-1) into panels of MR rows, each kc steps of
// MR doubles (H(i, l) of the panel's rows side by side); rows past mc are
// zero.
template <std::size_t MR>
[[gnu::always_inline]] inline void pack_h(const view& h, std::size_t i0,
                                          std::size_t mc, std::size_t l0,
                                          std::size_t kc, double* pack)
{
    static const double zeros[KC] = {};
    for (std::size_t ip = 0; ip < mc; ip += MR) {
        const std::size_t height = std::min(MR, mc - ip);
        const double* src[MR];
        for (std::size_t r = 0; r < MR; ++r)
            src[r] = r < height ? h.row(i0 + ip + r) + l0 : zeros;
        double* dst = pack + ip * kc;
        for (std::size_t l = 0; l < kc; ++l, dst += MR)
            for (std::size_t r = 0; r < MR; ++r)
                dst[r] = src[r][l];
    }
}

double* align64(double* p)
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

// The blocking of one path: sizes of the packed blocks for a product whose
// rows, columns and depth are all at most `order`.
template <class V, int MR, int NV>
struct blocking {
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

template <class V, int MR, int NV>
[[gnu::always_inline]] inline void product_blocked(
    std::size_t rows, std::size_t cols, std::size_t depth, const view& c,
    const view& h, const view& t, double* pack)
{
    using B = blocking<V, MR, NV>;
    constexpr std::size_t NR = B::NR;
    const std::size_t order = std::max({rows, cols, depth});
    double* tp = align64(pack);
    double* hp = align64(tp + B::t_doubles(order));
    const std::size_t kc_max = depth_block(depth);
    const std::size_t nc_max = B::column_block(cols, kc_max);
    alignas(64) double spare[NR] = {};  // C's rows past the last

    for (std::size_t jc = 0; jc < cols; jc += nc_max) {
        const std::size_t nc = std::min(nc_max, cols - jc);
        for (std::size_t pc = 0; pc < depth; pc += kc_max) {
            const std::size_t kc = std::min(kc_max, depth - pc);
            const bool first = pc == 0;
            pack_t<NR>(t, pc, kc, jc, nc, tp);

            for (std::size_t ic = 0; ic < rows; ic += B::MC) {
                const std::size_t mc = std::min(B::MC, rows - ic);
                pack_h<MR>(h, ic, mc, pc, kc, hp);

                for (std::size_t ir = 0; ir < mc; ir += MR) {
                    const std::size_t mr = std::min<std::size_t>(MR, mc - ir);
                    const double* ap = hp + ir * kc;
                    double* crow[MR];
                    for (std::size_t r = 0; r < MR; ++r)
                        crow[r] = r < mr ? c.row(ic + ir + r) + jc : nullptr;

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

// Register tiles: MR rows by NV vectors.  Each step of l needs MR*NV
// accumulators, NV loaded vectors and a few products in flight, within the
// 32 (AVX-512) or 16 (AVX2, SSE2) vector registers.  The 128-bit tile has
// 12 independent sums: cores with three 128-bit units need them all busy.
constexpr int MR_512 = 8, NV_512 = 3;
constexpr int MR_256 = 4, NV_256 = 2;
constexpr int MR_128 = 4, NV_128 = 3;

void product_portable(std::size_t rows, std::size_t cols, std::size_t depth,
                      const view& c, const view& h, const view& t,
                      double* pack)
{
    product_blocked<v2d, MR_128, NV_128>(rows, cols, depth, c, h, t, pack);
}

#if defined(__x86_64__) || defined(__i386__)
#define HSOLVE_X86 1

[[gnu::target("avx2")]] void product_avx2(std::size_t rows, std::size_t cols,
                                          std::size_t depth, const view& c,
                                          const view& h, const view& t,
                                          double* pack)
{
    product_blocked<v4d, MR_256, NV_256>(rows, cols, depth, c, h, t, pack);
}

[[gnu::target("avx512f")]] void product_avx512(
    std::size_t rows, std::size_t cols, std::size_t depth, const view& c,
    const view& h, const view& t, double* pack)
{
    product_blocked<v8d, MR_512, NV_512>(rows, cols, depth, c, h, t, pack);
}
#endif

}  // namespace

const char* kernel_name(kernel_path path)
{
    switch (path) {
    case kernel_path::reference: return "reference";
    case kernel_path::portable: return "portable";
    case kernel_path::avx2: return "avx2";
    case kernel_path::avx512: return "avx512";
    }
    return "?";
}

bool kernel_supported(kernel_path path)
{
    switch (path) {
    case kernel_path::reference:
    case kernel_path::portable:
        return true;
#ifdef HSOLVE_X86
    case kernel_path::avx2:
        return __builtin_cpu_supports("avx2");
    case kernel_path::avx512:
        return __builtin_cpu_supports("avx512f");
#else
    case kernel_path::avx2:
    case kernel_path::avx512:
        return false;
#endif
    }
    return false;
}

kernel_path best_kernel_path()
{
    if (kernel_supported(kernel_path::avx512))
        return kernel_path::avx512;
    if (kernel_supported(kernel_path::avx2))
        return kernel_path::avx2;
    return kernel_path::portable;
}

std::size_t pack_doubles(kernel_path path, std::size_t order)
{
    switch (path) {
    case kernel_path::reference: return 0;
    case kernel_path::portable: return blocking<v2d, MR_128, NV_128>::pack_doubles(order);
    case kernel_path::avx2: return blocking<v4d, MR_256, NV_256>::pack_doubles(order);
    case kernel_path::avx512: return blocking<v8d, MR_512, NV_512>::pack_doubles(order);
    }
    return 0;
}

void product(kernel_path path, std::size_t rows, std::size_t cols,
             std::size_t depth, const view& c, const view& h, const view& t,
             double* pack)
{
    if (depth == 0 || path == kernel_path::reference) {
        product_reference(rows, cols, depth, c, h, t);
        return;
    }
    switch (path) {
#ifdef HSOLVE_X86
    case kernel_path::avx512:
        product_avx512(rows, cols, depth, c, h, t, pack);
        return;
    case kernel_path::avx2:
        product_avx2(rows, cols, depth, c, h, t, pack);
        return;
#endif
    default:
        product_portable(rows, cols, depth, c, h, t, pack);
        return;
    }
}

}  // namespace householder
