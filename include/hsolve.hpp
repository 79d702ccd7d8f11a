// hsolve.hpp: libhsolve for C++20, header-only over the C header hsolve.h.
//
//   hsolve::solve(a, b)             x of A x = b, as a std::vector
//   hsolve::solve(a, b, x)          into the caller's storage
//   hsolve::solve_in_place(a, b)    A becomes R, b becomes x
//   hsolve::factorization f(a);     kept: f.solve(b) any time later, from
//                                   any thread, each with the bits of solve
//   hsolve::lstsq(a, b)             least squares (A m x n, m >= n), or the
//                                   solution of least norm (m < n)
//   hsolve::lstsq_factorization f(a);  a tall A kept: f.solve(b) later, with
//                                   the bits of lstsq
//
// Matrices come as hsolve::matrix_view (a pointer, rows, columns, leading
// dimension and layout, as std::mdspan would describe them), made by
// row_major(...) or column_major(...); vectors as std::span.  Every status
// but solved is thrown as hsolve::error, which carries the status and, for
// a degenerate system, the first zero on R's diagonal; nothing else is
// thrown but std::bad_alloc by the vectors returned.  x has the bits of
// the C calls, and so of the programs, for any number of threads.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <hsolve.h>

namespace hsolve {

enum class layout { row_major = HSOLVE_ROW_MAJOR, column_major = HSOLVE_COLUMN_MAJOR };

enum class method {
    explicit_matrix = HSOLVE_METHOD_EXPLICIT,  // each reflection as an explicit matrix, as the programs do
    blocked = HSOLVE_METHOD_BLOCKED,           // panels of reflections by matrix products: O(n^3)
};

// A rows x cols matrix at data: entry (i, j) at data[i * ld + j]
// (row-major) or data[i + j * ld] (column-major).
template <class T>
struct matrix_view {
    T* data = nullptr;
    std::size_t rows = 0, cols = 0, ld = 0;
    hsolve::layout layout = layout::row_major;

    operator matrix_view<const T>() const { return {data, rows, cols, ld, layout}; }
};

template <class T>
matrix_view<T> row_major(T* data, std::size_t rows, std::size_t cols, std::size_t ld = 0)
{
    return {data, rows, cols, ld ? ld : cols, layout::row_major};
}

template <class T>
matrix_view<T> column_major(T* data, std::size_t rows, std::size_t cols, std::size_t ld = 0)
{
    return {data, rows, cols, ld ? ld : rows, layout::column_major};
}

// What a call may ask for besides the system.
struct settings {
    unsigned threads = 1;  // 0: one per core the process may run on
    hsolve::method method = method::explicit_matrix;
    // Told the share of the work done, 0 to 1; returning false stops the
    // call (hsolve::error with HSOLVE_CANCELLED).  An exception it throws
    // stops the call too, and is thrown again once the call has returned.
    std::function<bool(double share)> progress;
};

class error : public std::runtime_error {
public:
    error(hsolve_status status, std::size_t first_zero = 0)
        : std::runtime_error(text(status, first_zero)), status_(status), first_zero_(first_zero)
    {
    }
    hsolve_status status() const noexcept { return status_; }
    // With HSOLVE_DEGENERATE: the first i (from 0) with R(i, i) == 0.
    std::size_t first_zero() const noexcept { return first_zero_; }

private:
    static std::string text(hsolve_status status, std::size_t first_zero)
    {
        std::string t = std::string("hsolve: ") + hsolve_status_text(status);
        if (status == HSOLVE_DEGENERATE)
            t += ": R(" + std::to_string(first_zero + 1) + "," + std::to_string(first_zero + 1) + ") = 0";
        return t;
    }
    hsolve_status status_;
    std::size_t first_zero_;
};

namespace detail {

// The C settings of a call, with the progress callback bridged: an
// exception thrown by it is kept, the call stopped, and it is thrown again.
struct call_settings {
    hsolve_settings c = HSOLVE_SETTINGS_INIT;
    const std::function<bool(double)>* progress = nullptr;
    std::exception_ptr thrown;

    call_settings(const settings& s, layout l)
    {
        c.threads = s.threads;
        c.method = static_cast<hsolve_method>(s.method);
        c.layout = static_cast<hsolve_layout>(l);
        if (s.progress) {
            progress = &s.progress;
            c.progress = &call_settings::bridge;
            c.context = this;
        }
    }
    call_settings(const call_settings&) = delete;
    call_settings& operator=(const call_settings&) = delete;

    static int bridge(void* context, double share)
    {
        auto& self = *static_cast<call_settings*>(context);
        try {
            return (*self.progress)(share) ? 0 : 1;
        } catch (...) {
            self.thrown = std::current_exception();
            return 1;
        }
    }
    // Throws what the call's status says (or what the callback threw).
    void check(hsolve_status status, std::size_t first_zero = 0) const
    {
        if (thrown)
            std::rethrow_exception(thrown);
        if (status != HSOLVE_SOLVED)
            throw error(status, first_zero);
    }
};

inline void same_layout(layout a, layout b)
{
    if (a != b)
        throw error(HSOLVE_INVALID_ARGUMENT);
}

// A vector of n as a matrix of one column in the layout given.
inline matrix_view<const double> column(std::span<const double> v, layout l)
{
    return {v.data(), v.size(), 1, l == layout::row_major ? 1 : v.size(), l};
}

inline matrix_view<double> column(std::span<double> v, layout l)
{
    return {v.data(), v.size(), 1, l == layout::row_major ? 1 : v.size(), l};
}

// A kept factorisation's handle, freed with it.
struct free_factorization {
    void operator()(hsolve_factorization* f) const noexcept { hsolve_factor_free(f); }
};
using factorization_handle = std::unique_ptr<hsolve_factorization, free_factorization>;

}  // namespace detail

// The warning the programs give for a solution with fewer correct digits
// expected than a solution file prints, from a summary (summary_warning in
// words: why, and how many digits); "" when there is none.
inline std::string warning(const hsolve_summary& summary)
{
    std::string text(hsolve_summary_warning(&summary, nullptr, 0), '\0');
    if (!text.empty())
        hsolve_summary_warning(&summary, text.data(), text.size() + 1);
    return text;
}

// X of A X = B into x (A n x n, B and X n x k, all in one layout).
inline void solve(matrix_view<const double> a, matrix_view<const double> b, matrix_view<double> x,
                  const settings& s = {}, hsolve_summary* summary = nullptr)
{
    detail::same_layout(a.layout, b.layout);
    detail::same_layout(a.layout, x.layout);
    if (a.rows != a.cols || b.rows != a.rows || x.rows != a.rows || x.cols != b.cols)
        throw error(HSOLVE_INVALID_ARGUMENT);
    detail::call_settings c(s, a.layout);
    hsolve_summary own = HSOLVE_SUMMARY_INIT;
    hsolve_summary* out = summary ? summary : &own;
    const hsolve_status status =
        hsolve_solve_with(a.rows, b.cols, a.data, a.ld, b.data, b.ld, x.data, x.ld, &c.c, out);
    c.check(status, out->report.first_zero);
}

// x of A x = b, a new vector.
inline std::vector<double> solve(matrix_view<const double> a, std::span<const double> b, const settings& s = {},
                                 hsolve_summary* summary = nullptr)
{
    std::vector<double> x(b.size());
    solve(a, detail::column(b, a.layout), detail::column(std::span<double>(x), a.layout), s, summary);
    return x;
}

// In A's own storage: A becomes R (the reduced triangle), B becomes X.
inline void solve_in_place(matrix_view<double> a, matrix_view<double> b, const settings& s = {},
                           hsolve_summary* summary = nullptr)
{
    detail::same_layout(a.layout, b.layout);
    if (a.rows != a.cols || b.rows != a.rows)
        throw error(HSOLVE_INVALID_ARGUMENT);
    detail::call_settings c(s, a.layout);
    hsolve_summary own = HSOLVE_SUMMARY_INIT;
    hsolve_summary* out = summary ? summary : &own;
    const hsolve_status status = hsolve_solve_in_place_with(a.rows, b.cols, a.data, a.ld, b.data, b.ld, &c.c, out);
    c.check(status, out->report.first_zero);
}

// The settings of a least-squares call by default: the blocked method (the
// explicit method solves square systems only).
inline settings lstsq_defaults()
{
    settings s;
    s.method = method::blocked;
    return s;
}

// Least squares into x: A m x n, B m x k, X n x k, all in one layout.
// m >= n: each column of X minimises ||b - A x||_2, and residual_norms (k
// entries, or empty) receives ||b - A x||_2 (0 for m == n); m < n: each
// column of X is the solution of least norm, its residual norm 0.  No
// pivoting, so no numerical rank: an exact zero on R's diagonal is
// HSOLVE_DEGENERATE, a nearly rank-deficient A shows in the summary's
// condition estimate and warning.  The explicit method with m != n throws
// HSOLVE_NOT_SQUARE.
inline void lstsq(matrix_view<const double> a, matrix_view<const double> b, matrix_view<double> x,
                  std::span<double> residual_norms = {}, const settings& s = lstsq_defaults(),
                  hsolve_summary* summary = nullptr)
{
    detail::same_layout(a.layout, b.layout);
    detail::same_layout(a.layout, x.layout);
    if (b.rows != a.rows || x.rows != a.cols || x.cols != b.cols ||
        (!residual_norms.empty() && residual_norms.size() != b.cols))
        throw error(HSOLVE_INVALID_ARGUMENT);
    detail::call_settings c(s, a.layout);
    hsolve_summary own = HSOLVE_SUMMARY_INIT;
    hsolve_summary* out = summary ? summary : &own;
    const hsolve_status status =
        hsolve_lstsq(a.rows, a.cols, b.cols, a.data, a.ld, b.data, b.ld, x.data, x.ld,
                     residual_norms.empty() ? nullptr : residual_norms.data(), &c.c, out);
    c.check(status, out->report.first_zero);
}

// x of least squares for one b (m entries), a new vector, and its residual
// norm.
struct lstsq_result {
    std::vector<double> x;
    double residual_norm = 0;
};

inline lstsq_result lstsq(matrix_view<const double> a, std::span<const double> b,
                          const settings& s = lstsq_defaults(), hsolve_summary* summary = nullptr)
{
    lstsq_result r;
    r.x.resize(a.cols);
    lstsq(a, detail::column(b, a.layout), detail::column(std::span<double>(r.x), a.layout),
          std::span<double>(&r.residual_norm, 1), s, summary);
    return r;
}

// A factorisation kept for right-hand sides that come later; it owns its
// handle (movable, not copyable).  A degenerate A gives a factorisation
// that says so, whose solve throws hsolve::error (HSOLVE_DEGENERATE).
class factorization {
public:
    explicit factorization(matrix_view<const double> a, const settings& s = {}) : layout_(a.layout)
    {
        if (a.rows != a.cols)
            throw error(HSOLVE_INVALID_ARGUMENT);
        detail::call_settings c(s, a.layout);
        hsolve_factorization* f = nullptr;
        const hsolve_status status = hsolve_factor(a.rows, a.data, a.ld, &c.c, &f, &summary_);
        handle_.reset(f);
        c.check(status == HSOLVE_DEGENERATE ? HSOLVE_SOLVED : status);
    }

    std::size_t order() const noexcept { return summary_.report.order; }
    bool degenerate() const noexcept { return summary_.report.first_zero < summary_.report.order; }
    std::size_t first_zero() const noexcept { return summary_.report.first_zero; }
    double condition_estimate() const noexcept { return summary_.report.condition_estimate; }
    const hsolve_summary& summary() const noexcept { return summary_; }

    // X of A X = B into x, B and X n x k in the factorised A's layout.
    void solve(matrix_view<const double> b, matrix_view<double> x, const settings& s = {}) const
    {
        detail::same_layout(layout_, b.layout);
        detail::same_layout(layout_, x.layout);
        if (b.rows != order() || x.rows != order() || x.cols != b.cols)
            throw error(HSOLVE_INVALID_ARGUMENT);
        detail::call_settings c(s, layout_);
        c.check(hsolve_factor_solve(handle_.get(), b.cols, b.data, b.ld, x.data, x.ld, &c.c), first_zero());
    }

    std::vector<double> solve(std::span<const double> b, const settings& s = {}) const
    {
        std::vector<double> x(b.size());
        solve(detail::column(b, layout_), detail::column(std::span<double>(x), layout_), s);
        return x;
    }

private:
    detail::factorization_handle handle_;
    hsolve_summary summary_ = HSOLVE_SUMMARY_INIT;
    hsolve::layout layout_;
};

// A tall A (m >= n) reduced once for least squares later (the blocked
// method); it owns its handle (movable, not copyable).  A degenerate A
// gives a factorisation that says so, whose solve throws hsolve::error
// (HSOLVE_DEGENERATE).
class lstsq_factorization {
public:
    explicit lstsq_factorization(matrix_view<const double> a, const settings& s = lstsq_defaults())
        : layout_(a.layout), rows_(a.rows)
    {
        detail::call_settings c(s, a.layout);
        hsolve_factorization* f = nullptr;
        const hsolve_status status = hsolve_lstsq_factor(a.rows, a.cols, a.data, a.ld, &c.c, &f, &summary_);
        handle_.reset(f);
        c.check(status == HSOLVE_DEGENERATE ? HSOLVE_SOLVED : status);
    }

    std::size_t rows() const noexcept { return rows_; }
    std::size_t cols() const noexcept { return summary_.report.order; }
    bool degenerate() const noexcept { return summary_.report.first_zero < summary_.report.order; }
    std::size_t first_zero() const noexcept { return summary_.report.first_zero; }
    double condition_estimate() const noexcept { return summary_.report.condition_estimate; }
    const hsolve_summary& summary() const noexcept { return summary_; }

    // X (cols x k) and the residual norms (k, or empty) for B (rows x k), in
    // the factorised A's layout.
    void solve(matrix_view<const double> b, matrix_view<double> x, std::span<double> residual_norms = {}) const
    {
        detail::same_layout(layout_, b.layout);
        detail::same_layout(layout_, x.layout);
        if (b.rows != rows_ || x.rows != cols() || x.cols != b.cols ||
            (!residual_norms.empty() && residual_norms.size() != b.cols))
            throw error(HSOLVE_INVALID_ARGUMENT);
        hsolve_settings c = HSOLVE_SETTINGS_INIT;
        c.layout = static_cast<hsolve_layout>(layout_);
        const hsolve_status status =
            hsolve_lstsq_factor_solve(handle_.get(), b.cols, b.data, b.ld, x.data, x.ld,
                                      residual_norms.empty() ? nullptr : residual_norms.data(), &c);
        if (status != HSOLVE_SOLVED)
            throw error(status, first_zero());
    }

    lstsq_result solve(std::span<const double> b) const
    {
        lstsq_result r;
        r.x.resize(cols());
        solve(detail::column(b, layout_), detail::column(std::span<double>(r.x), layout_),
              std::span<double>(&r.residual_norm, 1));
        return r;
    }

private:
    detail::factorization_handle handle_;
    hsolve_summary summary_ = HSOLVE_SUMMARY_INIT;
    hsolve::layout layout_;
    std::size_t rows_;
};

}  // namespace hsolve
