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

}  // namespace

triangle_rows held_triangle(const system_storage& s)
{
    return {s.n, held_row, held_diagonal, const_cast<system_storage*>(&s)};
}

}  // namespace householder
