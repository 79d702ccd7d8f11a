// The Python module hsolve: libhsolve's solve for numpy arrays.
//
//   x = hsolve.solve(A, b, *, threads=1, report=False, overwrite_a=False)
//
// A is n x n, b of shape (n,) or (n, k), anything numpy turns into float64
// (complex numbers are refused rather than cut to their real part).  x has
// b's shape and the bits the library computes.  The solve needs A as a
// working copy that it reduces to R: when converting A to rows of float64
// has already made a new array that nobody else holds, that array is the
// working copy; otherwise the library copies A, leaving it as it was, unless
// overwrite_a asks it to work in A itself.  b is read where it lies when
// its rows are float64 and contiguous, and x is always a new array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <string>

#include "hsolve.h"

namespace py = pybind11;

namespace {

// hsolve.DegenerateError, a numpy.linalg.LinAlgError.
py::object degenerate_error;

// A float64 array whose rows are contiguous and spaced a whole number of
// doubles apart, at least `cols` of them: what the library reads with a
// leading dimension.
bool rows_usable(const py::array& a, py::ssize_t cols)
{
    const py::ssize_t item = static_cast<py::ssize_t>(sizeof(double));
    if (!(a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_))
        return false;
    if (a.ndim() == 1)
        return a.shape(0) == 1 || a.strides(0) == item;
    return (a.shape(1) == 1 || a.strides(1) == item) && a.strides(0) > 0 && a.strides(0) % item == 0 &&
           a.strides(0) / item >= cols;
}

std::size_t leading_dimension(const py::array& a)
{
    if (a.ndim() == 1 || a.shape(0) == 1)
        return a.ndim() == 1 ? 1 : static_cast<std::size_t>(a.shape(1));
    return static_cast<std::size_t>(a.strides(0)) / sizeof(double);
}

// `value` as a float64 array, refusing complex numbers.
py::array as_doubles(const py::object& value, const char* name)
{
    using namespace py::literals;
    py::module_ numpy = py::module_::import("numpy");
    if (numpy.attr("iscomplexobj")(value).cast<bool>())
        throw py::type_error(std::string(name) + " is complex: hsolve solves real systems");
    return numpy.attr("asarray")(value, "dtype"_a = numpy.attr("float64"));
}

// Whether conversion made `converted` anew, for this call alone: then the
// solve may work in it.
bool made_anew(const py::array& converted, const py::object& given)
{
    return !converted.is(given) && converted.owndata() && converted.writeable() &&
           converted.ref_count() == 1;
}

py::dict report_dict(const hsolve_report& r)
{
    using namespace py::literals;
    return py::dict("order"_a = r.order, "rhs"_a = r.rhs, "reflected"_a = r.reflected,
                    "structured"_a = r.structured, "skipped"_a = r.skipped,
                    "multiply_adds"_a = r.multiply_adds, "threads"_a = r.threads,
                    "sweep_seconds"_a = r.sweep_seconds, "seconds"_a = r.seconds,
                    "first_zero"_a = r.first_zero, "largest_diagonal"_a = r.largest_diagonal,
                    "smallest_diagonal"_a = r.smallest_diagonal, "condition_bound"_a = r.condition_bound,
                    "condition_estimate"_a = r.condition_estimate,
                    "relative_residual"_a = r.relative_residual);
}

[[noreturn]] void raise_degenerate(const hsolve_report& r)
{
    const std::string at = std::to_string(r.first_zero + 1);
    py::object error = degenerate_error("degenerate: R(" + at + "," + at + ") = 0, the first zero on the diagonal");
    error.attr("first_zero") = r.first_zero;
    PyErr_SetObject(degenerate_error.ptr(), error.ptr());
    throw py::error_already_set();
}

py::object solve(const py::object& a_given, const py::object& b_given, int threads, bool want_report,
                 bool overwrite_a)
{
    using namespace py::literals;
    if (threads < 1)
        throw py::value_error("threads must be at least 1, not " + std::to_string(threads));
    py::array a = as_doubles(a_given, "A");
    if (a.ndim() != 2 || a.shape(0) != a.shape(1))
        throw py::value_error("A must be a square matrix, not of shape " + py::str(py::tuple(a.attr("shape"))).cast<std::string>());
    const py::ssize_t n = a.shape(0);
    if (n == 0)
        throw py::value_error("A is empty: the order must be at least 1");
    py::array b = as_doubles(b_given, "b");
    if ((b.ndim() != 1 && b.ndim() != 2) || b.shape(0) != n)
        throw py::value_error("b must be of shape (" + std::to_string(n) + ",) or (" + std::to_string(n) +
                              ", k), not " + py::str(py::tuple(b.attr("shape"))).cast<std::string>());
    const py::ssize_t k = b.ndim() == 2 ? b.shape(1) : 1;
    if (k == 0)
        throw py::value_error("b has no columns");

    // A report's residual needs A as it was: then the library copies it.
    py::module_ numpy = py::module_::import("numpy");
    bool in_place = (overwrite_a || (made_anew(a, a_given) && !want_report)) &&
                    a.writeable();
    if (!rows_usable(a, n)) {
        a = numpy.attr("ascontiguousarray")(a);
        in_place = !want_report;  // a copy of our own
    }
    // In place, x starts as a copy of b (in rows) and the solve turns it into x.
    if (!in_place && !rows_usable(b, k))
        b = numpy.attr("ascontiguousarray")(b);
    py::array x = in_place ? py::array(numpy.attr("array")(b, "dtype"_a = numpy.attr("float64"), "order"_a = "C"))
                           : py::array(numpy.attr("empty")(b.attr("shape"), "dtype"_a = numpy.attr("float64")));

    hsolve_options options{};
    options.threads = static_cast<unsigned>(threads);
    hsolve_report report{};
    hsolve_status status;
    const std::size_t lda = leading_dimension(a), nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(k);
    const std::size_t ldb = leading_dimension(b);
    double* a_work = in_place ? static_cast<double*>(a.mutable_data()) : nullptr;
    const double* a_data = static_cast<const double*>(a.data());
    const double* b_data = static_cast<const double*>(b.data());
    double* x_data = static_cast<double*>(x.mutable_data());
    {
        py::gil_scoped_release unlocked;
        status = in_place ? hsolve_solve_in_place(nn, kk, a_work, lda, x_data, kk, &options, &report)
                          : hsolve_solve(nn, kk, a_data, lda, b_data, ldb, x_data, kk, &options, &report);
    }
    switch (status) {
    case HSOLVE_SOLVED:
        break;
    case HSOLVE_DEGENERATE:
        raise_degenerate(report);
    case HSOLVE_NO_MEMORY:
        PyErr_SetString(PyExc_MemoryError, ("the storage to solve a system of order " + std::to_string(n) +
                                            " could not be obtained").c_str());
        throw py::error_already_set();
    case HSOLVE_INVALID_ARGUMENT:
        throw py::value_error(hsolve_status_text(status));
    }
    if (want_report)
        return py::make_tuple(x, report_dict(report));
    return x;
}

}  // namespace

PYBIND11_MODULE(hsolve, m)
{
    using namespace py::literals;
    m.doc() = "Square linear systems A x = b solved by Householder reflections, with the same bits\n"
              "as the programs hsolve_rows and hsolve_flat (what they write with --digits=17),\n"
              "for any number of threads.";
    m.attr("__version__") = hsolve_version();
    py::object lin_alg_error = py::module_::import("numpy.linalg").attr("LinAlgError");
    degenerate_error = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("hsolve.DegenerateError",
                                  "The reduced matrix R has an exact zero on its diagonal; first_zero is its\n"
                                  "index i (from 0), as in R(i+1,i+1) = 0 of the message.",
                                  lin_alg_error.ptr(), nullptr));
    m.attr("DegenerateError") = degenerate_error;
    m.def("solve", &solve, "A"_a, "b"_a, py::kw_only(), "threads"_a = 1, "report"_a = false,
          "overwrite_a"_a = false,
          R"(Solves A x = b.

A is an n x n matrix and b of shape (n,) or (n, k), each anything numpy
converts to float64.  Returns x, of b's shape; each column of x has the
bits of solving with that column of b alone.  With report=True, returns
(x, report), report a dict of what the solve did: the columns reflected,
structured and skipped, the multiply-adds, the threads, the times in
seconds, the first zero on the diagonal (n when there is none), the
largest and smallest |R(i,i)| and their ratio condition_bound (a lower
bound of the condition number of A), condition_estimate (an estimate of
it, between the bound and the condition number), and relative_residual,
max|b - A x| / (max row sum |A| max|x| + max|b|) in long double.

threads (at least 1) share the reduction; x is the same for every count.
The solve works on a copy of A, unless A had to be converted anyway (and
no report is asked for), or overwrite_a=True and A is a writeable float64
array with contiguous rows: then A holds the reduced matrix R afterwards
(exact zeros below the diagonal) and relative_residual is nan.

Raises ValueError for shapes that do not fit, TypeError for complex input,
hsolve.DegenerateError (a numpy.linalg.LinAlgError) when the reduced matrix
has an exact zero on its diagonal, and MemoryError when the storage of the
solve cannot be obtained.  The GIL is released while solving.)");
}
