// The blocked method's products compiled for each kernel path: one body,
// the templates of block.h, pack_u.h, form_t.h, apply_set.h and
// apply_column.h over the
// path's register tile, given the path's instructions function by function
// ([[gnu::target]]), never file by file, so that no inline function this
// file compiles (which the program may keep for every caller) is compiled
// for instructions the CPU may lack; and the table of the paths' entry
// points.
#include "householder/blocked/products.h"

#include "householder/blocked/apply_column.h"
#include "householder/blocked/apply_set.h"
#include "householder/blocked/apply_shared.h"
#include "householder/blocked/block.h"
#include "householder/blocked/block_shared.h"
#include "householder/blocked/form_shared.h"
#include "householder/blocked/form_t.h"
#include "householder/blocked/pack_u.h"
#include "householder/blocked/set_blocking.h"
#include "householder/kernel/blocking.h"
#include "householder/team.h"

namespace householder::blocked {

namespace {

// One path's entry points.
struct set_path {
    // Each entry of a row is filled by HSOLVE_SET_PATH below. This one runs the two-argument
    // reflect_block in place of the panel's columns, using `scratch`; no register tile B appears
    // in its body.
    void (*reflect)(reflector_set& p, double* scratch);
    // Writes U into one buffer in two layouts at once: the column packing from the buffer's start
    // (packed_columns) and the row packing at packed_rows<B>, whose place depends on the tile B.
    void (*pack)(const reflector_set& p, double* u);
    // Builds T through form_compact_wy<B> from both packings of U, with g and work as its scratch;
    // it expects U already packed by the same row's pack.
    void (*form)(reflector_set& p, double* u, double* g, double* work);
    // Applies the set to `cols` columns of c over the rows listed in `at`, reading both packings
    // of U; work is the caller's per-member buffer.
    void (*apply)(const reflector_set& p, const double* u, const view& c, const index_set& at,
                  std::size_t cols, double* work);
    // The only entry whose body takes no tile: it forwards to apply_to_column with the same
    // arguments, so the rows differ here only in the instructions the function is compiled for.
    bool (*column)(const index_set& s, std::size_t k0, std::size_t nb, const double* t, std::size_t t_stride,
                   matrix_ref a, std::size_t ld_a, double* c, std::size_t ld, double* in, double* sums);
    // The row-shared form of apply: it reads only the column packing of U, with `share` telling
    // which rows this worker covers.
    void (*apply_shared)(const reflector_set& p, const double* u, const view& c, const index_set& at,
                         std::size_t cols, double* work, const row_sharing& share);
    // The sizes come from set_blocking<B> and shared_sizes<B>, so they follow the tile; a buffer
    // sized through one row fits the products of that row.
    std::size_t (*u_doubles)(std::size_t order, std::size_t width);
    std::size_t (*work_doubles)(std::size_t order);
    std::size_t (*partial_doubles)(std::size_t order);
    // Sizes the rows packing that the team's members write in parts (pack_rows).
    std::size_t (*u_rows_doubles)(std::size_t order);
    std::size_t (*column_doubles)(std::size_t order);
    // The reflection of the panel taken by the workers that share its rows, through
    // reflect_block_shared.
    void (*reflect_shared)(reflector_set& p, double* scratch, const row_sharing& share);
    // Builds T when rows are shared, from the column packing only.
    void (*form_shared)(reflector_set& p, double* u, double* g, double* work, const row_sharing& share);
    // Packs the rows part of U for one member: share_units splits rows.count in units of B::MR
    // rows, so that no two members write the same tile of rows.
    void (*pack_rows)(const reflector_set& p, double* u, unsigned member, unsigned members);
    // Packs the columns layout of U for the positions this worker holds only; held_positions gives
    // their count, share.positions their list.
    void (*pack_held)(const reflector_set& p, double* u, const row_sharing& share);
    // The team's partial-sum size, which team_sharing_buffers reports in place of partial_doubles.
    std::size_t (*team_partial_doubles)(std::size_t order);
};

// The entry points of a path whose register tile is B, each compiled for
// the instructions that `target` names, and the path's row.  U is packed
// both ways in one buffer (pack_u.h: packed_columns, packed_rows).
#define HSOLVE_SET_PATH(name, B, target)                                                                  \
    target void reflect_##name(reflector_set& p, double* scratch)                                         \
    {                                                                                                     \
        reflect_block(p, scratch);                                                                        \
    }                                                                                                     \
    target void pack_##name(const reflector_set& p, double* u)                                            \
    {                                                                                                     \
        pack_reflectors<B>(p, packed_columns(u), packed_rows<B>(p, u));                                   \
    }                                                                                                     \
    target void form_##name(reflector_set& p, double* u, double* g, double* work)                         \
    {                                                                                                     \
        form_compact_wy<B>(p, packed_columns(u), packed_rows<B>(p, u), g, work);                          \
    }                                                                                                     \
    target void apply_##name(const reflector_set& p, const double* u, const view& c, const index_set& at, \
                             std::size_t cols, double* work)                                              \
    {                                                                                                     \
        apply_set<B>(p, packed_columns(u), packed_rows<B>(p, u), c, at, cols, work);                      \
    }                                                                                                     \
    target bool column_##name(const index_set& s, std::size_t k0, std::size_t nb, const double* t,          \
                              std::size_t t_stride, matrix_ref a, std::size_t ld_a, double* c,            \
                              std::size_t ld, double* in, double* sums)                                   \
    {                                                                                                     \
        return apply_to_column(s, k0, nb, t, t_stride, a, ld_a, c, ld, in, sums);                         \
    }                                                                                                     \
    target void apply_shared_##name(const reflector_set& p, const double* u, const view& c,              \
                                    const index_set& at, std::size_t cols, double* work,                  \
                                    const row_sharing& share)                                             \
    {                                                                                                     \
        apply_set_shared<B>(p, packed_columns(u), c, at, cols, work, share);                              \
    }                                                                                                     \
    target void reflect_shared_##name(reflector_set& p, double* scratch, const row_sharing& share)         \
    {                                                                                                     \
        reflect_block_shared(p, scratch, share);                                                          \
    }                                                                                                     \
    target void form_shared_##name(reflector_set& p, double* u, double* g, double* work,                   \
                                   const row_sharing& share)                                              \
    {                                                                                                     \
        form_compact_wy_shared<B>(p, packed_columns(u), g, work, share);                                  \
    }                                                                                                     \
    target void pack_rows_##name(const reflector_set& p, double* u, unsigned member, unsigned members)     \
    {                                                                                                     \
        const span s = share_units(p.rows.count, B::MR, member, members);                                 \
        pack_u_rows<B>(p, packed_rows<B>(p, u), s.begin, s.end);                                          \
    }                                                                                                     \
    target void pack_held_##name(const reflector_set& p, double* u, const row_sharing& share)             \
    {                                                                                                     \
        pack_u_columns<B>(p, packed_columns(u), index_set(share.positions, held_positions(p, share)));    \
    }                                                                                                     \
    constexpr set_path name{&reflect_##name,                    &pack_##name,                              \
                            &form_##name,                       &apply_##name,                             \
                            &column_##name,                     &apply_shared_##name,                      \
                            &set_blocking<B>::u_doubles,        &set_blocking<B>::work_doubles,            \
                            &shared_sizes<B>::partial_doubles,  &shared_sizes<B>::u_rows_doubles,          \
                            &shared_sizes<B>::column_doubles,   &reflect_shared_##name,                    \
                            &form_shared_##name,                &pack_rows_##name,                         \
                            &pack_held_##name,                                                             \
                            &shared_sizes<B>::team_partial_doubles};

// 128-bit vectors: SSE2, which every x86-64 CPU has, or whatever the
// compiler maps them onto elsewhere.  The 256-bit path fuses its
// multiply-adds with FMA instructions.
HSOLVE_SET_PATH(portable, kernel::blocking_portable, )
#if defined(__x86_64__) || defined(__i386__)
HSOLVE_SET_PATH(avx2, kernel::blocking_avx2, [[gnu::target("avx2,fma")]])
HSOLVE_SET_PATH(avx512, kernel::blocking_avx512, [[gnu::target("avx512f")]])
#endif
#undef HSOLVE_SET_PATH

// The row whose products run for `path` on this CPU: where it has no
// vector FMA, the 128-bit path's in place of the 256-bit one's (the same
// bits); the 128-bit path's for the reference path, and for any path off
// x86.
const set_path& entries_on_this_cpu(kernel_path path)
{
#if defined(__x86_64__) || defined(__i386__)
    // The 512-bit row is returned whenever the path asks for it; the 256-bit row only where
    // __builtin_cpu_supports reports FMA, since its bodies are compiled with "avx2,fma".
    if (path == kernel_path::avx512)
        return avx512;
    if (path == kernel_path::avx2 && __builtin_cpu_supports("fma"))
        return avx2;
#else
    (void)path;
#endif
    // Reached for the reference path, for avx2 on a CPU without FMA (for example kernel_path::avx2
    // there gives the portable row), and for every path off x86.
    return portable;
}

}  // namespace

// Each public entry looks its row up again on every call. Because the choice depends only on
// `path` and the CPU, the sizes asked for here match the products later run with the same path.
std::size_t u_doubles(kernel_path path, std::size_t order, std::size_t width)
{
    return entries_on_this_cpu(path).u_doubles(order, width);
}

// The work buffer's size for one member under this path's tile; the loop offsets each member by
// work_stride into one allocation.
std::size_t work_doubles(kernel_path path, std::size_t order)
{
    return entries_on_this_cpu(path).work_doubles(order);
}

// Forwards to the row's reflect, which is the two-argument reflect_block compiled for the row's
// instructions, not this overload again.
void reflect_block(kernel_path path, reflector_set& p, double* scratch)
{
    entries_on_this_cpu(path).reflect(p, scratch);
}

// Must run before form and apply for the same set, since both read the packings it writes.
void pack_reflectors(kernel_path path, const reflector_set& p, double* u)
{
    entries_on_this_cpu(path).pack(p, u);
}

// Reads the buffer written by pack_reflectors for the same path; a different path places
// packed_rows elsewhere.
void form_compact_wy(kernel_path path, reflector_set& p, double* u, double* g, double* work)
{
    entries_on_this_cpu(path).form(p, u, g, work);
}

// at: the rows the set is applied over, which sweep_panels passes as the panel's rows.
void apply_set(kernel_path path, const reflector_set& p, const double* u, const view& c, index_set at,
               std::size_t cols, double* work)
{
    entries_on_this_cpu(path).apply(p, u, c, at, cols, work);
}

// Shared over rows: each worker writes only the rows its share names.
void apply_set_shared(kernel_path path, const reflector_set& p, const double* u, const view& c,
                      const index_set& at, std::size_t cols, double* work, const row_sharing& share)
{
    entries_on_this_cpu(path).apply_shared(p, u, c, at, cols, work, share);
}

// Called by the workers that share a panel's rows, each with its own share.
void reflect_block_shared(kernel_path path, reflector_set& p, double* scratch, const row_sharing& share)
{
    entries_on_this_cpu(path).reflect_shared(p, scratch, share);
}

// The shared counterpart of form_compact_wy, reading the column packing only.
void form_compact_wy_shared(kernel_path path, reflector_set& p, double* u, double* g, double* work,
                            const row_sharing& share)
{
    entries_on_this_cpu(path).form_shared(p, u, g, work, share);
}

// member counts from 0 up to members - 1; together the members' calls cover every unit of B::MR
// rows once.
void pack_reflector_rows(kernel_path path, const reflector_set& p, double* u, unsigned member, unsigned members)
{
    entries_on_this_cpu(path).pack_rows(p, u, member, members);
}

// Packs only the positions this worker holds, in the column layout.
void pack_held_reflectors(kernel_path path, const reflector_set& p, double* u, const row_sharing& share)
{
    entries_on_this_cpu(path).pack_held(p, u, share);
}

// Differs from shared_buffers only in its first size: team_partial_doubles in place of
// partial_doubles; the other two come from the same functions.
shared_buffer_sizes team_sharing_buffers(kernel_path path, std::size_t order)
{
    const set_path& e = entries_on_this_cpu(path);
    return {e.team_partial_doubles(order), e.u_rows_doubles(order), e.column_doubles(order)};
}

// Sizes for row sharing outside a team: partial sums, the rows packing and a column.
shared_buffer_sizes shared_buffers(kernel_path path, std::size_t order)
{
    const set_path& e = entries_on_this_cpu(path);
    return {e.partial_doubles(order), e.u_rows_doubles(order), e.column_doubles(order)};
}

// Returns whatever apply_to_column returns for these arguments; the row only picks the
// instructions it runs with.
bool apply_to_column(kernel_path path, const index_set& s, std::size_t k0, std::size_t nb, const double* t,
                     std::size_t t_stride, matrix_ref a, std::size_t ld_a, double* c, std::size_t ld,
                     double* in, double* sums)
{
    return entries_on_this_cpu(path).column(s, k0, nb, t, t_stride, a, ld_a, c, ld, in, sums);
}

}  // namespace householder::blocked
