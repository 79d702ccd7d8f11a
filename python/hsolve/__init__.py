"""Square linear systems A x = b solved by Householder reflections, with the
same bits as the programs hsolve_rows and hsolve_flat (what they write with
--digits=17), for any number of threads.

solve(A, b) solves at once; factor(A) keeps the factorisation, whose
solve(b) gives each later right-hand side the bits solve(A, b) would.
"""

from __future__ import annotations

import ctypes
import math
import warnings
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

from . import _core

__all__ = [
    "solve", "factor", "lstsq", "lstsq_factor", "Factorization", "LstsqFactorization", "DegenerateError",
    "IllConditionedWarning",
]

__version__: str = _core.library_version


def _core_reads_arrays_of(numpy_version: str, pybind11_version: Tuple[int, int]) -> bool:
    """Whether a core compiled with that pybind11 reads that numpy's arrays:
    numpy 2 changed the layout of its array descriptions, which pybind11
    reads from 2.12 on (an older one takes every item size as 0)."""
    return int(numpy_version.split(".")[0]) < 2 or tuple(pybind11_version) >= (2, 12)


if not _core_reads_arrays_of(np.__version__, _core.pybind11_version):
    raise ImportError(
        f"hsolve's core was compiled with pybind11 {'.'.join(map(str, _core.pybind11_version))}, which cannot "
        f"read the arrays of numpy {np.__version__}: build it again with pybind11 2.12 or later"
    )

DegenerateError = _core.DegenerateError


class IllConditionedWarning(RuntimeWarning):
    """Fewer digits of the solution than about six may be correct: the
    condition estimate of A times the backward error incurred (the rounding
    of the solve, or what a cancellation in the reflections cost) says so,
    as the programs warn on standard error."""


_METHODS = {"explicit": 0, "blocked": 1}


def _warn_if_ill_conditioned(report: Dict[str, Any], where: str = "") -> None:
    """The programs' warning, in the library's words (report["warning"]),
    when fewer digits of x than six are expected: the condition estimate
    of A times the backward error incurred, and why."""
    if report["warning"]:
        warnings.warn(f"{where}{report['warning']}", IllConditionedWarning, stacklevel=3)


# The library takes the count as a C unsigned.
_MOST_THREADS = 2 ** (8 * ctypes.sizeof(ctypes.c_uint)) - 1


def _threads(threads: Any) -> int:
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be an int, not {type(threads).__name__}")
    if not 0 <= threads <= _MOST_THREADS:
        raise ValueError(f"threads must be 0 (one per core) to {_MOST_THREADS}, not {threads}")
    return int(threads)


def _method(method: Any) -> int:
    if not isinstance(method, str):
        raise TypeError(f"method must be a str, not {type(method).__name__}")
    if method not in _METHODS:
        raise ValueError(f"method must be 'explicit' or 'blocked', not {method!r}")
    return _METHODS[method]


def _wider_than_double(dtype: np.dtype) -> bool:
    """long double where it holds more digits than a double (x86-64's 80 bits)."""
    return dtype.kind == "f" and np.finfo(dtype).nmant > np.finfo(np.float64).nmant


def _real_array(value: Any, name: str) -> np.ndarray:
    """value as a numpy array of real numbers (not yet converted), refused
    with a short TypeError where numpy.linalg.solve refuses it too: complex
    numbers, strings (numeric ones too), and long double, which would be
    rounded to the float64 that the solve works in."""
    if value is None or isinstance(value, (str, bytes, dict, set)):
        raise TypeError(f"{name} must be an array of real numbers, not {type(value).__name__}")
    array = np.asarray(value)
    dtype = array.dtype
    # numpy would convert an object array's entries silently (a complex's
    # real part, a string's number, a long double rounded): the first such
    # entry is refused as an array of its type is.
    if dtype.kind == "O":
        for entry in array.flat:
            if isinstance(entry, (complex, np.complexfloating, str, bytes, np.floating)):
                entry_type = np.asarray(entry).dtype
                if entry_type.kind in "cUS" or _wider_than_double(entry_type):
                    dtype = entry_type
                    break
    if dtype.kind == "c":
        raise TypeError(f"{name} is complex: hsolve solves real systems")
    if dtype.kind in "US":
        raise TypeError(f"{name} holds strings, not numbers")
    if _wider_than_double(dtype):
        raise TypeError(f"{name} is long double, which hsolve would round to float64: convert it first")
    if dtype.kind not in "biufO":
        raise TypeError(f"{name} must be an array of real numbers, not of dtype {dtype}")
    return array


def _as_float64(array: np.ndarray, name: str) -> np.ndarray:
    try:
        return np.asarray(array, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise TypeError(f"{name} cannot be read as real numbers: {error}") from None


def _check_finite(array: np.ndarray, name: str) -> None:
    # inf and NaN carry through any sum, and finite numbers sum to inf only
    # where the sum overflows: a finite sum clears the array in one pass,
    # without an array of flags as large as it.
    with np.errstate(over="ignore", invalid="ignore"):
        if np.isfinite(np.add.reduce(array, axis=None)):
            return
    finite = np.isfinite(array)
    if not finite.all():
        where = tuple(int(i) for i in np.argwhere(~finite)[0])
        raise ValueError(
            f"{name} has a non-finite entry at {where}: {array[where]!r} (check_finite=False solves all the same)"
        )


def _shape_text(shape: Tuple[int, ...]) -> str:
    return str(tuple(shape))


def _square(a: np.ndarray) -> int:
    if a.ndim < 2 or a.shape[-1] != a.shape[-2]:
        raise ValueError(f"A must be a square matrix or a stack of them, not of shape {_shape_text(a.shape)}")
    return a.shape[-1]


def _result_dtype(*arrays: np.ndarray) -> type:
    """float32 where every input is float32 (or float16, which numpy.linalg
    does not take: the narrowest type it computes in), as numpy.linalg keeps
    it; float64 otherwise, integers and booleans included.  The solve itself
    is in float64."""
    narrow = all(x.dtype in (np.float16, np.float32) for x in arrays)
    return np.float32 if narrow else np.float64


# The numpy whose rule for b solve follows: the one running.
_NUMPY_VERSION = np.__version__


def _b_holds_vectors(a_ndim: int, b_ndim: int, numpy_version: str) -> bool:
    """Whether b is a vector, or a stack of them, rather than a matrix of
    columns, by the rule of numpy.linalg.solve in that numpy: from numpy 2,
    only a b of one dimension, which every A of a stack shares; before it,
    a b of one dimension fewer than A."""
    if int(numpy_version.split(".")[0]) >= 2:
        return b_ndim == 1
    return b_ndim == a_ndim - 1


def _order_zero_report(method: int, rhs: int) -> Dict[str, Any]:
    """The report of a system of order 0, which the library refuses and
    which has nothing to solve: the keys of the library's, nothing counted,
    nothing estimated."""
    nan = math.nan
    return {
        "order": 0, "rhs": rhs, "reflected": 0, "structured": 0, "skipped": 0, "multiply_adds": 0.0,
        "threads": 1, "sweep_seconds": 0.0, "seconds": 0.0, "first_zero": 0, "largest_diagonal": nan,
        "smallest_diagonal": nan, "condition_bound": nan, "condition_estimate": nan,
        "relative_residual": nan, "method": "blocked" if method == _METHODS["blocked"] else "explicit",
        "expected_digits": None, "backward_error": nan, "ill_conditioned": False, "lost_accuracy": False,
        "cancellation_column": None, "warning": "",
    }


class _OrderZero:
    """In place of the core's factorisation for A of order 0: every x is
    empty, as numpy.linalg.solve gives it."""

    def __init__(self, method: int) -> None:
        self.method = method
        self.report = _order_zero_report(method, 0)

    def solve(self, b: np.ndarray, threads: int) -> np.ndarray:
        return np.empty(b.shape, dtype=np.float64)


def solve(
    A: Any,
    b: Any,
    *,
    threads: int = 1,
    report: bool = False,
    overwrite_a: bool = False,
    check_finite: bool = True,
    method: str = "explicit",
) -> Union[np.ndarray, Tuple[np.ndarray, Any]]:
    """Solves A x = b.

    A is an n x n matrix, or a stack of them of shape (..., n, n); b is of
    shape (n,) or (n, k), or a stack that numpy broadcasts against A's
    stack, taken as numpy.linalg.solve of the numpy running takes it: from
    numpy 2, b is a vector only when it has one dimension (shared by every
    A of a stack), else a stack of matrices (..., n, k); before numpy 2, b
    is a stack of vectors (..., n) whenever it has one dimension fewer than
    A.  Anything numpy converts to real numbers is taken; complex numbers,
    strings and long double raise TypeError.  Returns x of the broadcast
    shape of b; float32 where A and b are float32 or float16 (solved in
    float64, rounded once at the end), else float64.  Each column of x has
    the bits of solving with that column of b alone, on any number of
    threads.  An n or a k of 0 gives an empty x, as numpy does (A of order
    n > 0 is still factored: refused when degenerate).

    threads share the reduction: 0 for one per core the process may run on.
    check_finite=True raises ValueError naming the first inf or NaN of A or
    b; False solves them as the programs do.  method is "explicit" (the
    programs' arithmetic) or "blocked" (panels of reflections by matrix
    products: O(n^3), the sign chosen against cancellation).

    With report=True, returns (x, report), report a dict of what the solve
    did (for a stack, a list of them, one for each A): the columns
    reflected, structured and skipped, the multiply-adds, the threads, the
    times in seconds, the first zero on the diagonal (n when there is
    none), the largest and smallest |R(i,i)| and their ratio
    condition_bound, condition_estimate (between the bound and the
    condition number), relative_residual, max|b - A x| / (max row sum
    |A| max|x| + max|b|) in long double, and the method that ran.

    The solve works on a copy of A, unless A had to be converted anyway (and
    no report is asked for), or overwrite_a=True and A is a writeable,
    aligned float64 array with contiguous rows: then A holds the reduced
    matrix R afterwards (exact zeros below the diagonal).

    Warns with IllConditionedWarning when the condition estimate leaves
    fewer than about 6 correct digits.  Raises ValueError for shapes that
    do not fit, TypeError for arguments of the wrong type,
    hsolve.DegenerateError (a numpy.linalg.LinAlgError) when the reduced
    matrix has an exact zero on its diagonal, MemoryError when the storage
    cannot be obtained, and KeyboardInterrupt within a fraction of a second
    of Ctrl-C.  The GIL is released while solving.
    """
    count = _threads(threads)
    code = _method(method)
    a_given, b_given = _real_array(A, "A"), _real_array(b, "b")
    n = _square(a_given)
    out_dtype = _result_dtype(a_given, b_given)
    a = _as_float64(a_given, "A")
    rhs = _as_float64(b_given, "b")
    if check_finite:
        _check_finite(a, "A")
        _check_finite(rhs, "b")
    # A made for this call by the conversion (from a list, or to float64)
    # may become R where no report needs it for the residual; the caller's
    # own array only with overwrite_a.
    work_in_a = bool(overwrite_a) or ((a is not a_given or isinstance(A, (list, tuple))) and not report)

    vectors = _b_holds_vectors(a.ndim, rhs.ndim, _NUMPY_VERSION)
    tail = 1 if vectors else 2
    if rhs.ndim < tail or rhs.shape[rhs.ndim - tail] != n:
        if a.ndim == 2:
            want = f"({n},) or ({n}, k)"
        elif _b_holds_vectors(a.ndim, 1, _NUMPY_VERSION):  # numpy 2's rule
            want = f"({n},) or (..., {n}, k)"
        else:
            want = f"(..., {n}) or (..., {n}, k)"
        raise ValueError(f"b must be of shape {want}, not {_shape_text(rhs.shape)}")
    k = 1 if vectors else rhs.shape[-1]
    try:
        batch = np.broadcast_shapes(a.shape[:-2], rhs.shape[: rhs.ndim - tail])
    except ValueError:
        raise ValueError(
            f"the stacks of A {_shape_text(a.shape)} and b {_shape_text(rhs.shape)} do not broadcast"
        ) from None

    if not batch:
        x, rep = _solve_one(a, rhs.reshape(n, k), count, work_in_a, report, code)
        _warn_if_ill_conditioned(rep)
        x = x.reshape((n,) if vectors else (n, k)).astype(out_dtype, copy=False)
        return (x, rep) if report else x

    # A stack: for each A of A's own stack, every b that broadcasts onto it,
    # as the columns of one solve (each column has the bits of its own).
    # The counts are given: a -1 cannot be resolved where n or k is 0.
    a_count, b_count = int(np.prod(a.shape[:-2])), int(np.prod(batch))
    b_full = np.broadcast_to(rhs.reshape(rhs.shape[: rhs.ndim - tail] + (n, k)), batch + (n, k))
    a_index = np.broadcast_to(np.arange(a_count).reshape(a.shape[:-2]), batch).reshape(-1)
    a_flat = a.reshape((a_count, n, n))
    b_flat = b_full.reshape((b_count, n, k))
    x_flat = np.empty((b_count, n, k), dtype=np.float64)
    reports: List[Dict[str, Any]] = []
    for i in range(a_count):
        systems = np.flatnonzero(a_index == i)
        if systems.size == 0:
            continue
        columns = np.concatenate([b_flat[s] for s in systems], axis=1)
        where = f"system {tuple(int(i) for i in np.unravel_index(systems[0], batch))} of the stack: "
        try:
            x, rep = _solve_one(a_flat[i], columns, count, work_in_a, report, code)
        except DegenerateError as error:
            error.args = (where + str(error.args[0]),)
            raise
        _warn_if_ill_conditioned(rep, where)
        reports.append(rep)
        for j, s in enumerate(systems):
            x_flat[s] = x[:, j * k : (j + 1) * k]
    x = x_flat.reshape(batch + ((n,) if vectors else (n, k))).astype(out_dtype, copy=False)
    return (x, reports) if report else x


def _solve_one(
    a: np.ndarray, b: np.ndarray, threads: int, work_in_a: bool, report: bool, method: int
) -> Tuple[np.ndarray, Dict[str, Any]]:
    """x (n, k) of A x = b and the report.  With nothing to solve, x is
    empty, as numpy.linalg.solve gives it: A of order 0 is not looked at,
    and an A of order n > 0 for b of no columns is factored all the same,
    so that it is refused when degenerate and warned of when
    ill-conditioned as with columns (numpy.linalg.solve refuses a singular
    A then too)."""
    n, k = b.shape
    if n == 0:
        return np.empty((0, k)), _order_zero_report(method, k)
    if k == 0:
        factorization = _core.factor(a, threads, method)
        return factorization.solve(b, threads), factorization.report
    x, rep = _core.solve(a, b, threads, work_in_a, report, method)
    return x, rep


class Factorization:
    """A factorisation of A kept for right-hand sides that come later
    (hsolve.factor).  solve(b) gives x with the bits hsolve.solve(A, b)
    gives; with the explicit method each b costs about n^3/3 multiply-adds,
    as the reflections are applied again as the sweep applied them.

    Its attributes are the report's figures: order, first_zero (order when
    there is none), degenerate, condition_bound, condition_estimate (nan
    when degenerate), largest_diagonal, smallest_diagonal, reflected,
    structured, skipped, multiply_adds, threads, sweep_seconds, seconds,
    and method."""

    def __init__(self, core: Any, out_dtype: type) -> None:
        self._core = core
        self._dtype = out_dtype
        report = core.report
        self.order: int = report["order"]
        self.first_zero: int = report["first_zero"]
        self.degenerate: bool = self.first_zero < self.order
        self.condition_bound: float = report["condition_bound"]
        self.condition_estimate: float = report["condition_estimate"]
        self.largest_diagonal: float = report["largest_diagonal"]
        self.smallest_diagonal: float = report["smallest_diagonal"]
        self.reflected: int = report["reflected"]
        self.structured: int = report["structured"]
        self.skipped: int = report["skipped"]
        self.multiply_adds: float = report["multiply_adds"]
        self.threads: int = report["threads"]
        self.sweep_seconds: float = report["sweep_seconds"]
        self.seconds: float = report["seconds"]
        self.method: str = "blocked" if core.method == _METHODS["blocked"] else "explicit"
        self._report = report

    def __repr__(self) -> str:
        if self.order == 0:
            state = "empty"
        else:
            state = "degenerate" if self.degenerate else f"condition about {self.condition_estimate:.2g}"
        return f"<hsolve.Factorization of order {self.order}, {self.method}, {state}>"

    def solve(self, b: Any, *, threads: int = 1, check_finite: bool = True) -> np.ndarray:
        """x of A x = b for b of shape (n,) or (n, k): the bits of
        hsolve.solve(A, b).  threads share the columns of b (0: one per
        core).  Raises hsolve.DegenerateError for a degenerate A."""
        count = _threads(threads)
        b_given = _real_array(b, "b")
        rhs = _as_float64(b_given, "b")
        n = self.order
        if rhs.ndim not in (1, 2) or rhs.shape[0] != n:
            raise ValueError(f"b must be of shape ({n},) or ({n}, k), not {_shape_text(rhs.shape)}")
        if check_finite:
            _check_finite(rhs, "b")
        x = self._core.solve(rhs.reshape(n, 1 if rhs.ndim == 1 else rhs.shape[1]), count)
        dtype = np.float32 if self._dtype is np.float32 and _result_dtype(b_given) is np.float32 else np.float64
        return x.reshape(rhs.shape).astype(dtype, copy=False)


def factor(
    A: Any, *, threads: int = 1, check_finite: bool = True, method: str = "explicit"
) -> Factorization:
    """Reduces A (n x n) once, for right-hand sides that come later:
    F = hsolve.factor(A); x = F.solve(b).  A is left as it was.  A
    degenerate A gives a Factorization that says so (F.degenerate,
    F.first_zero), whose solve raises hsolve.DegenerateError.  Warns with
    IllConditionedWarning as solve does.  threads, check_finite and method
    as for solve."""
    count = _threads(threads)
    code = _method(method)
    a_given = _real_array(A, "A")
    n = _square(a_given)
    if a_given.ndim != 2:
        raise ValueError(f"A must be a square matrix, not of shape {_shape_text(a_given.shape)}")
    a = _as_float64(a_given, "A")
    if check_finite:
        _check_finite(a, "A")
    core = _core.factor(a, count, code) if n > 0 else _OrderZero(code)
    f = Factorization(core, _result_dtype(a_given))
    _warn_if_ill_conditioned(f._report)
    return f


# Least squares, in a file of its own (it reads the helpers above).
from ._least_squares import LstsqFactorization, lstsq, lstsq_factor  # noqa: E402
