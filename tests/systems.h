// System files for tests and benchmarks, generated from a fixed seed so that
// any failure reproduces.  Only the raw output of mt19937_64 is used (its
// sequence is fixed by the standard); the mapping to numbers is ours.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace systems {

struct rng {
    std::mt19937_64 g;
    explicit rng(std::uint64_t seed) : g(seed) {}
    std::uint64_t below(std::uint64_t k) { return g() % k; }
    double unit() { return static_cast<double>(g() >> 11) * 0x1p-53; }  // [0, 1)
    bool chance(double p) { return unit() < p; }
};

inline std::string format(const char* fmt, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, x);
    return buf;
}

// Exactly the double x, as "%.17g" writes it.
inline std::string exact(double x) { return format("%.17g", x); }

// The augmented matrix [A | b] as n rows of n + 1 numbers.
using matrix = std::vector<std::vector<double>>;

// The system file text: n, then one equation per line.
inline std::string system_text(const matrix& ab)
{
    std::string s = std::to_string(ab.size()) + "\n";
    for (const auto& row : ab) {
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j)
                s += ' ';
            s += exact(row[j]);
        }
        s += "\n";
    }
    return s;
}

// Hilbert matrix a(i, j) = 1 / (i + j + 1), b the row sums, so that x is
// all ones in exact arithmetic.
inline matrix hilbert(std::size_t n)
{
    matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            ab[i][j] = 1.0 / static_cast<double>(i + j + 1);
            sum = sum + ab[i][j];
        }
        ab[i][n] = sum;
    }
    return ab;
}

// [A | b] times 2^e, every entry (exact while they stay normal).
inline matrix scaled(matrix ab, int e)
{
    for (auto& row : ab)
        for (double& x : row)
            x = std::ldexp(x, e);
    return ab;
}

// Uniform entries in [-1, 1) plus n on the diagonal: well conditioned.
inline matrix random_dominant(std::size_t n, std::uint64_t seed)
{
    rng r(seed);
    matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i) {
        for (double& x : ab[i])
            x = 2 * r.unit() - 1;
        ab[i][i] += static_cast<double>(n);
    }
    return ab;
}

// A system whose column k cancels in its reflection, with b = A times
// ones: a(k,k) = -1 carries nearly all of its column's norm, the entries
// below it are `tiny` times numbers in [-1, 1), so that nu + a(k,k) keeps
// few correct bits.  The columns before k are block upper triangular (I plus
// a tenth of noise, reflected within their own rows), so that the
// cancellation meets column k as written; after it, row k is noise and the
// rest d (I plus a tenth of noise), which makes the condition about 1 / d.
inline matrix cancelling(std::size_t n, std::size_t k, double tiny, double d, std::uint64_t seed)
{
    rng r(seed);
    const auto noise = [&r] { return 2 * r.unit() - 1; };
    matrix ab(n, std::vector<double>(n + 1, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            double& x = ab[i][j];
            if (i < k)
                x = j < k ? (i == j) + 0.1 * noise() : noise();
            else if (j == k)
                x = i == k ? -1.0 : tiny * noise();
            else if (i == k)
                x = j > k ? noise() : 0.0;
            else if (j > k)
                x = d * ((i == j) + 0.1 * noise());
        }
    for (auto& row : ab) {
        double sum = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            sum = sum + row[j];
        row[n] = sum;
    }
    return ab;
}

// The system file of random_dominant(n, seed), written to `path` a row at
// a time, so that a large one costs the writer no memory.
inline bool write_random_dominant(const std::string& path, std::size_t n, std::uint64_t seed)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    rng r(seed);
    std::fprintf(out, "%zu\n", n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            double x = 2 * r.unit() - 1;
            if (j == i)
                x += static_cast<double>(n);
            std::fprintf(out, j < n ? "%.17g " : "%.17g\n", x);
        }
    return std::fclose(out) == 0;
}

}  // namespace systems

namespace systems {

// Systems of the shapes that finite differences, splines and engineering
// models bring, with the values that test the sweep's handling of exact
// zeros: the zeros of the pattern are +0.0 or -0.0, and the entries may be
// subnormal, tiny enough that their products underflow, or (rarely) inf or
// NaN.
enum class structure {
    tridiagonal,
    band,           // lower and upper bandwidths of their own
    block_diagonal, // blocks of varying order
    arrow,          // diagonal plus a full first or last row and column
    permuted_band,  // a band with its rows shuffled
    sparse,         // random pattern around the diagonal
};

inline constexpr structure all_structures[] = {
    structure::tridiagonal, structure::band,          structure::block_diagonal,
    structure::arrow,       structure::permuted_band, structure::sparse};

inline const char* structure_name(structure s)
{
    switch (s) {
    case structure::tridiagonal: return "tridiagonal";
    case structure::band: return "band";
    case structure::block_diagonal: return "block_diagonal";
    case structure::arrow: return "arrow";
    case structure::permuted_band: return "permuted_band";
    case structure::sparse: return "sparse";
    }
    return "?";
}

// Which entries of an n x n matrix of the given structure are non-zero.
// `width` is the bandwidth, block order or density in percent; 0 draws one.
inline std::vector<std::vector<bool>> pattern(structure s, std::size_t n, rng& r,
                                              std::size_t width = 0)
{
    std::vector<std::vector<bool>> p(n, std::vector<bool>(n, false));
    const auto draw = [&](std::size_t lo, std::size_t hi) { return lo + r.below(hi - lo + 1); };
    switch (s) {
    case structure::tridiagonal:
    case structure::band:
    case structure::permuted_band: {
        const std::size_t lower = s == structure::tridiagonal ? 1 : width ? width : draw(1, 8);
        const std::size_t upper = s == structure::tridiagonal ? 1 : width ? width : draw(0, 8);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                p[i][j] = (j <= i && i - j <= lower) || (j > i && j - i <= upper);
        if (s == structure::permuted_band)
            for (std::size_t i = n; i > 1; --i)
                std::swap(p[i - 1], p[r.below(i)]);
        break;
    }
    case structure::block_diagonal:
        for (std::size_t start = 0; start < n;) {
            const std::size_t order = std::min(n - start, width ? width : draw(1, 12));
            for (std::size_t i = start; i < start + order; ++i)
                for (std::size_t j = start; j < start + order; ++j)
                    p[i][j] = true;
            start += order;
        }
        break;
    case structure::arrow: {
        const std::size_t full = r.chance(0.5) ? 0 : n - 1;
        for (std::size_t i = 0; i < n; ++i)
            p[i][i] = p[i][full] = p[full][i] = true;
        break;
    }
    case structure::sparse: {
        const double density = static_cast<double>(width ? width : draw(2, 15)) / 100;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                p[i][j] = i == j || r.chance(density);
        break;
    }
    }
    return p;
}

// Values for the entries of a structured system.
enum class values {
    plain,       // reals of magnitude 2^-10 .. 2^10
    signed_zero, // plain, with -0.0 among the zeros of the pattern and in b
    extreme,     // -0.0, subnormals and tiny entries whose products underflow
    special,     // extreme, and one inf or NaN somewhere
};

inline double plain_value(rng& r)
{
    return (2 * r.unit() - 1) * std::ldexp(1.0, static_cast<int>(r.below(21)) - 10);
}

// The augmented matrix [A | b] of the given structure and values.
inline matrix structured(structure s, std::size_t n, values kind, rng& r, std::size_t width = 0)
{
    const auto p = pattern(s, n, r, width);
    const bool signed_zeros = kind != values::plain;
    matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= n; ++j) {
            double& x = ab[i][j];
            if (j < n && !p[i][j]) {
                x = signed_zeros && r.chance(0.3) ? -0.0 : 0.0;
                continue;
            }
            x = plain_value(r);
            if (j < n && i == j)
                x += x < 0 ? -4.0 : 4.0;  // mostly well conditioned
            if (kind >= values::extreme) {
                switch (r.below(12)) {
                case 0: x = std::ldexp(x, -1060); break;           // subnormal
                case 1: x = std::ldexp(x, -560); break;            // squares underflow
                case 2: x = std::copysign(0.0, x); break;          // a zero in the pattern
                default: break;
                }
            }
            if (signed_zeros && j == n && r.chance(0.1))
                x = r.chance(0.5) ? -0.0 : 0.0;
        }
    if (kind == values::special && n > 0) {
        const double specials[] = {HUGE_VAL, -HUGE_VAL, std::nan("")};
        ab[r.below(n)][r.below(n + 1)] = specials[r.below(3)];
    }
    return ab;
}

}  // namespace systems
