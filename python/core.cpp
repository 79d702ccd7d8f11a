// hsolve._core: libhsolve's calls for the Python package hsolve
// (python/hsolve/__init__.py), which converts and checks the arguments and
// hands this module float64 arrays of the right shapes: A (n, n) and B
// (n, k).  Here: where the library may work (A itself, or a copy), the GIL
// released while it works, signals looked at as it goes (Ctrl-C stops it
// between two column steps), and its statuses as exceptions.
//
// A is worked in only where the caller allows it (work_in_a: A was made
// for this call, or overwrite_a) and it is a writeable float64 array whose
// rows are contiguous and aligned; anything else is copied first, so the
// caller's A is never written unless asked.  B is read where it lies when
// its rows are usable, else copied; x is always a new array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <string>

#include "hsolve.h"

namespace py = pybind11;

namespace {

// hsolve.DegenerateError, a numpy.linalg.LinAlgError.
py::object degenerate_error;

// A float64 array whose rows are contiguous, aligned and spaced a whole
// number of doubles apart, at least `cols` of them: what the library reads
// with a leading dimension.
bool rows_usable(const py::array& a, py::ssize_t cols)
{
    const py::ssize_t item = static_cast<py::ssize_t>(sizeof(double));
    if (!(a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) ||
        reinterpret_cast<std::uintptr_t>(a.data()) % alignof(double) != 0)
        return false;
    return (a.shape(1) == 1 || a.strides(1) == item) && a.strides(0) > 0 && a.strides(0) % item == 0 &&
           a.strides(0) / item >= cols;
}

std::size_t leading_dimension(const py::array& a)
{
    if (a.shape(0) == 1)
        return static_cast<std::size_t>(a.shape(1));
    return static_cast<std::size_t>(a.strides(0)) / sizeof(double);
}

// A new C-ordered, aligned float64 copy.
py::array fresh_copy(const py::array& a)
{
    using namespace py::literals;
    py::module_ numpy = py::module_::import("numpy");
    return numpy.attr("array")(a, "dtype"_a = numpy.attr("float64"), "order"_a = "C", "copy"_a = true);
}

// The summary as a dict: the report's figures, the method, and what the
// digits of x are worth (expected_digits None where nothing was estimated).
py::dict report_dict(const hsolve_summary& s)
{
    using namespace py::literals;
    const hsolve_report& r = s.report;
    py::dict d("order"_a = r.order, "rhs"_a = r.rhs, "reflected"_a = r.reflected,
               "structured"_a = r.structured, "skipped"_a = r.skipped,
               "multiply_adds"_a = r.multiply_adds, "threads"_a = r.threads,
               "sweep_seconds"_a = r.sweep_seconds, "seconds"_a = r.seconds,
               "first_zero"_a = r.first_zero, "largest_diagonal"_a = r.largest_diagonal,
               "smallest_diagonal"_a = r.smallest_diagonal, "condition_bound"_a = r.condition_bound,
               "condition_estimate"_a = r.condition_estimate,
               "relative_residual"_a = r.relative_residual);
    d["method"] = s.method == HSOLVE_METHOD_BLOCKED ? "blocked" : "explicit";
    d["expected_digits"] = s.expected_digits < 0 ? py::object(py::none()) : py::object(py::int_(s.expected_digits));
    d["backward_error"] = s.backward_error;
    d["ill_conditioned"] = (s.accuracy_causes & HSOLVE_ILL_CONDITIONED) != 0;
    d["lost_accuracy"] = (s.accuracy_causes & HSOLVE_LOST_ACCURACY) != 0;
    d["cancellation_column"] = s.cancellation_column < r.order ? py::object(py::int_(s.cancellation_column))
                                                                : py::object(py::none());
    // The programs' warning, in the library's words ("" when there is none).
    std::string warning(hsolve_summary_warning(&s, nullptr, 0), '\0');
    if (!warning.empty())
        hsolve_summary_warning(&s, warning.data(), warning.size() + 1);
    d["warning"] = warning;
    return d;
}

[[noreturn]] void raise_degenerate(std::size_t first_zero)
{
    const std::string at = std::to_string(first_zero + 1);
    py::object error = degenerate_error("degenerate: R(" + at + "," + at + ") = 0, the first zero on the diagonal");
    error.attr("first_zero") = first_zero;
    PyErr_SetObject(degenerate_error.ptr(), error.ptr());
    throw py::error_already_set();
}

// The library's progress callback, on the calling thread while it holds
// no GIL: every 50 ms it takes the GIL and lets Python run its signal
// handlers; an exception they raise (KeyboardInterrupt) stops the call
// and is kept until the call has returned.
struct signal_watch {
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;

    static int progress(void* context, double)
    {
        auto& w = *static_cast<signal_watch*>(context);
        const auto now = std::chrono::steady_clock::now();
        if (now - w.last < std::chrono::milliseconds(50))
            return 0;
        w.last = now;
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() == 0)
            return 0;
        PyErr_Fetch(&w.type, &w.value, &w.traceback);
        return 1;
    }
    hsolve_settings settings(unsigned threads, int method) 
    {
        hsolve_settings s = HSOLVE_SETTINGS_INIT;
        s.threads = threads;
        s.method = static_cast<hsolve_method>(method);
        s.progress = progress;
        s.context = this;
        return s;
    }
};

// Raises what the status says; returns on HSOLVE_SOLVED.
void check(hsolve_status status, const signal_watch& watch, std::size_t n, const hsolve_report& report,
           int method)
{
    switch (status) {
    case HSOLVE_SOLVED:
        return;
    case HSOLVE_CANCELLED:
        PyErr_Restore(watch.type, watch.value, watch.traceback);
        throw py::error_already_set();
    case HSOLVE_DEGENERATE:
        raise_degenerate(report.first_zero);
    case HSOLVE_NO_MEMORY:
        PyErr_SetString(PyExc_MemoryError, ("the storage to solve a system of order " + std::to_string(n) +
                                            " could not be obtained").c_str());
        throw py::error_already_set();
    case HSOLVE_NOT_SQUARE:
        throw py::value_error("method 'explicit' solves square systems only: least squares takes method 'blocked'");
    case HSOLVE_INVALID_ARGUMENT:
        if (method == HSOLVE_METHOD_BLOCKED)
            throw py::value_error(std::string("method 'blocked' is not available in libhsolve ") + hsolve_version());
        throw py::value_error(hsolve_status_text(status));
    }
    throw py::value_error(hsolve_status_text(status));
}

// x (n, k) of A x = B, and the report.  work_in_a: the caller lets A
// become R (overwrite_a, or A made for this call and no residual asked
// for).  A copy made here is worked in unless the residual is wanted,
// which needs A as it was.
py::tuple solve(py::array a, py::array b, unsigned threads, bool work_in_a, bool want_residual, int method)
{
    const py::ssize_t n = a.shape(0), k = b.shape(1);
    bool in_place = work_in_a && a.writeable() && rows_usable(a, n);
    if (!rows_usable(a, n)) {
        a = fresh_copy(a);
        in_place = !want_residual;  // a copy of our own
    }
    // In place, x starts as a copy of B and the solve turns it into x.
    if (!in_place && !rows_usable(b, k))
        b = fresh_copy(b);
    py::array x = in_place ? fresh_copy(b) : py::array_t<double>({n, k});

    signal_watch watch;
    const hsolve_settings settings = watch.settings(threads, method);
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
    hsolve_status status;
    const std::size_t lda = leading_dimension(a), nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(k);
    const std::size_t ldb = leading_dimension(b);
    double* a_work = in_place ? static_cast<double*>(a.mutable_data()) : nullptr;
    const double* a_data = static_cast<const double*>(a.data());
    const double* b_data = static_cast<const double*>(b.data());
    double* x_data = static_cast<double*>(x.mutable_data());
    {
        py::gil_scoped_release unlocked;
        status = in_place ? hsolve_solve_in_place_with(nn, kk, a_work, lda, x_data, kk, &settings, &summary)
                          : hsolve_solve_with(nn, kk, a_data, lda, b_data, ldb, x_data, kk, &settings, &summary);
    }
    check(status, watch, nn, summary.report, method);
    py::dict report = report_dict(summary);
    return py::make_tuple(x, report);
}

// A handle kept by a factorisation object, freed with it, and the summary
// its factoring gave.
struct kept_handle {
    hsolve_factorization* handle = nullptr;
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;

    kept_handle() = default;
    kept_handle(const kept_handle&) = delete;
    kept_handle& operator=(const kept_handle&) = delete;
    ~kept_handle() { hsolve_factor_free(handle); }
};

// A (its rows usable, or copied so) factored into k by `call`
// (hsolve_factor or hsolve_lstsq_factor given A's data, its leading
// dimension and the settings), without the GIL.  A degenerate A is kept:
// the object's solve says so.
template <class Call>
void factor_into(kept_handle& k, py::array a, std::size_t order, unsigned threads, int method, Call call)
{
    if (!rows_usable(a, a.shape(1)))
        a = fresh_copy(a);
    signal_watch watch;
    const hsolve_settings settings = watch.settings(threads, method);
    const double* a_data = static_cast<const double*>(a.data());
    const std::size_t lda = leading_dimension(a);
    hsolve_status status;
    {
        py::gil_scoped_release unlocked;
        status = call(a_data, lda, &settings);
    }
    if (status != HSOLVE_DEGENERATE)
        check(status, watch, order, k.summary.report, method);
}

// A square A's factorisation kept.
struct factorization {
    kept_handle kept;
    std::size_t n = 0;

    // x (n, k) of A x = B through the handle.
    py::array solve(py::array b, unsigned threads)
    {
        const py::ssize_t k = b.shape(1);
        if (static_cast<std::size_t>(b.shape(0)) != n)
            throw py::value_error("b must have " + std::to_string(n) + " rows");
        if (kept.summary.report.first_zero < n)
            raise_degenerate(kept.summary.report.first_zero);
        py::array x = py::array_t<double>({static_cast<py::ssize_t>(n), k});
        if (k == 0)  // no columns: x is empty, as numpy gives it (the library refuses nrhs 0)
            return x;
        if (!rows_usable(b, k))
            b = fresh_copy(b);
        signal_watch watch;
        const hsolve_settings settings = watch.settings(threads, HSOLVE_METHOD_EXPLICIT);
        const double* b_data = static_cast<const double*>(b.data());
        double* x_data = static_cast<double*>(x.mutable_data());
        const std::size_t ldb = leading_dimension(b), kk = static_cast<std::size_t>(k);
        hsolve_status status;
        {
            py::gil_scoped_release unlocked;
            status = hsolve_factor_solve(kept.handle, kk, b_data, ldb, x_data, kk, &settings);
        }
        check(status, watch, n, kept.summary.report, HSOLVE_METHOD_EXPLICIT);
        return x;
    }
};

std::unique_ptr<factorization> factor(py::array a, unsigned threads, int method)
{
    auto f = std::make_unique<factorization>();
    f->n = static_cast<std::size_t>(a.shape(0));
    kept_handle& k = f->kept;
    factor_into(k, a, f->n, threads, method, [&](const double* data, std::size_t lda, const hsolve_settings* s) {
        return hsolve_factor(f->n, data, lda, s, &k.handle, &k.summary);
    });
    return f;
}

// Least squares: x (n, k), each column's residual norm (k,) and the
// report, for A (m, n) and B (m, k).  The library copies A and B as the
// reduction reads them, so both are read where they lie when their rows
// are usable; with work_in_a, a tall A that is a writeable float64 array
// with usable rows is reduced where it lies (hsolve_lstsq_in_place).
py::tuple lstsq(py::array a, py::array b, unsigned threads, int method, bool work_in_a)
{
    const py::ssize_t m = a.shape(0), n = a.shape(1), k = b.shape(1);
    const bool in_place = work_in_a && m >= n && a.writeable() && rows_usable(a, n);
    if (!rows_usable(a, n))
        a = fresh_copy(a);
    if (!rows_usable(b, k))
        b = fresh_copy(b);
    py::array x = py::array_t<double>({n, k});
    py::array norms = py::array_t<double>(k);
    signal_watch watch;
    const hsolve_settings settings = watch.settings(threads, method);
    hsolve_summary summary = HSOLVE_SUMMARY_INIT;
    const double* a_data = static_cast<const double*>(a.data());
    const double* b_data = static_cast<const double*>(b.data());
    double* x_data = static_cast<double*>(x.mutable_data());
    double* norms_data = static_cast<double*>(norms.mutable_data());
    const std::size_t lda = leading_dimension(a), ldb = leading_dimension(b);
    const std::size_t mm = static_cast<std::size_t>(m), nn = static_cast<std::size_t>(n),
                      kk = static_cast<std::size_t>(k);
    hsolve_status status;
    {
        py::gil_scoped_release unlocked;
        status = in_place ? hsolve_lstsq_in_place(mm, nn, kk, static_cast<double*>(a.mutable_data()), lda, b_data,
                                                  ldb, x_data, kk, norms_data, &settings, &summary)
                          : hsolve_lstsq(mm, nn, kk, a_data, lda, b_data, ldb, x_data, kk, norms_data, &settings,
                                         &summary);
    }
    check(status, watch, nn, summary.report, method);
    return py::make_tuple(x, norms, report_dict(summary));
}

// A tall A's factorisation kept for least squares later.
struct lstsq_factorization {
    kept_handle kept;
    std::size_t m = 0, n = 0;

    // x (n, k) and the residual norms (k,) for B (m, k), on the calling
    // thread.
    py::tuple solve(py::array b)
    {
        const py::ssize_t k = b.shape(1);
        if (static_cast<std::size_t>(b.shape(0)) != m)
            throw py::value_error("b must have " + std::to_string(m) + " rows");
        if (kept.summary.report.first_zero < n)
            raise_degenerate(kept.summary.report.first_zero);
        py::array x = py::array_t<double>({static_cast<py::ssize_t>(n), k});
        py::array norms = py::array_t<double>(k);
        if (k == 0)
            return py::make_tuple(x, norms);
        if (!rows_usable(b, k))
            b = fresh_copy(b);
        const double* b_data = static_cast<const double*>(b.data());
        double* x_data = static_cast<double*>(x.mutable_data());
        double* norms_data = static_cast<double*>(norms.mutable_data());
        const std::size_t ldb = leading_dimension(b), kk = static_cast<std::size_t>(k);
        hsolve_status status;
        {
            py::gil_scoped_release unlocked;
            status = hsolve_lstsq_factor_solve(kept.handle, kk, b_data, ldb, x_data, kk, norms_data, nullptr);
        }
        signal_watch watch;
        check(status, watch, n, kept.summary.report, HSOLVE_METHOD_BLOCKED);
        return py::make_tuple(x, norms);
    }
};

std::unique_ptr<lstsq_factorization> lstsq_factor(py::array a, unsigned threads)
{
    auto f = std::make_unique<lstsq_factorization>();
    f->m = static_cast<std::size_t>(a.shape(0));
    f->n = static_cast<std::size_t>(a.shape(1));
    kept_handle& k = f->kept;
    factor_into(k, a, f->n, threads, HSOLVE_METHOD_BLOCKED,
                [&](const double* data, std::size_t lda, const hsolve_settings* s) {
                    return hsolve_lstsq_factor(f->m, f->n, data, lda, s, &k.handle, &k.summary);
                });
    return f;
}

}  // namespace

PYBIND11_MODULE(_core, m)
{
    using namespace py::literals;
    m.doc() = "The compiled core of the package hsolve: libhsolve's calls over float64 arrays.";
    m.attr("library_version") = hsolve_version();
    // The pybind11 compiled in: before 2.12 it reads numpy 1's arrays alone.
    m.attr("pybind11_version") = py::make_tuple(PYBIND11_VERSION_MAJOR, PYBIND11_VERSION_MINOR);
    py::object lin_alg_error = py::module_::import("numpy.linalg").attr("LinAlgError");
    degenerate_error = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("hsolve.DegenerateError",
                                  "The reduced matrix R has an exact zero on its diagonal; first_zero is its\n"
                                  "index i (from 0), as in R(i+1,i+1) = 0 of the message.",
                                  lin_alg_error.ptr(), nullptr));
    m.attr("DegenerateError") = degenerate_error;
    m.def("solve", &solve, "a"_a, "b"_a, "threads"_a, "work_in_a"_a, "want_residual"_a, "method"_a);
    py::class_<factorization>(m, "Factorization")
        .def("solve", &factorization::solve, "b"_a, "threads"_a)
        .def_property_readonly("report", [](const factorization& f) { return report_dict(f.kept.summary); })
        .def_property_readonly("method", [](const factorization& f) { return static_cast<int>(f.kept.summary.method); });
    m.def("factor", &factor, "a"_a, "threads"_a, "method"_a);
    m.def("lstsq", &lstsq, "a"_a, "b"_a, "threads"_a, "method"_a, "work_in_a"_a);
    py::class_<lstsq_factorization>(m, "LstsqFactorization")
        .def("solve", &lstsq_factorization::solve, "b"_a)
        .def_property_readonly("report", [](const lstsq_factorization& f) { return report_dict(f.kept.summary); });
    m.def("lstsq_factor", &lstsq_factor, "a"_a, "threads"_a);
}
