#include "householder/formed.h"

#include "householder/product.h"
#include "householder/range.h"
#include "householder/reflection.h"

namespace householder {

void apply_formed(const system_storage& s, std::size_t k, index_set rows, std::size_t cols,
                  double limit, bool h_finite)
{
    const std::size_t m = s.n - k, w = s.width, after = first_after(s, k);
    const view h{s.h, m, 0, 0};
    // T's column 0 stands for column k, which the product does not read:
    // T holds the columns from the first held after k on, from column 1.
    const std::size_t t_width = w - after + 1;

    // H(rows, rows), then T: the rows of the trailing block.
    reflection_matrix(s.v, rows, h);
    bool big = false;
    for (std::size_t p = 0; p < rows.count; ++p) {
        const std::size_t i = rows[p];
        big |= copy_watching(row_of(s.a, k + i, w) + after, t_width - 1, row_of(s.t, i, t_width) + 1,
                             limit);
    }
    product_reference(rows, cols, rows, view{s.a, w, k, after}, h, view{s.t, t_width, 0, 1});
    if (big)
        redo_overflowed_columns(s, k, rows, cols, limit, h_finite);

    // Each column of B through w: w(l) = B(k + l, j), then B(k + i, j) =
    // sum over l of w(l) H(i, l).
    if (!s.b)
        return;
    for (std::size_t j = 0; j < s.rhs; ++j) {
        for (std::size_t p = 0; p < rows.count; ++p)
            s.w[rows[p]] = s.b[(k + rows[p]) * s.b_stride + j];
        for (std::size_t r = 0; r < rows.count; ++r)
            s.b[(k + rows[r]) * s.b_stride + j] = row_times_vector(h.row(rows[r]), rows, s.w);
        redo_overflowed_vector(s, k, rows, j, limit, h_finite);
    }
}

}  // namespace householder
