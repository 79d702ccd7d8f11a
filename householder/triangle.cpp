/*
 * Serves the triangle R that the sweep leaves in A through the hooks of triangle_rows; each hook
 * reads the system_storage passed as its context, rows starting at the diagonal.
 */
#include "householder/triangle.h"

namespace householder {

namespace {

const double* held_row(void* context, std::size_t i)
{
    const system_storage& s = *static_cast<const system_storage*>(context);
    return row_of(s.a, i, s.width) + i;
}

double held_diagonal(void* context, std::size_t i)
{
    return *held_row(context, i);
}

std::size_t held_bound(void* context, std::size_t i)
{
    return static_cast<const system_storage*>(context)->extent[i].end;
}

}  // namespace

triangle_rows held_triangle(const system_storage& s)
{
    // The const_cast is needed only to fit the void pointer, since the hooks only read through it;
    // without extents, no bound is offered.
    return {s.n, held_row, held_diagonal, const_cast<system_storage*>(&s), s.extent ? held_bound : nullptr};
}

}  // namespace householder
