"""hsolve.lstsq: least squares by the blocked method (libhsolve's
hsolve_lstsq), with numpy.linalg.lstsq's return; hsolve.lstsq_factor, a
tall A kept for right-hand sides that come later."""

from typing import Any, Optional, Tuple

import numpy as np

from . import _core
from . import _check_finite, _method, _real_array, _as_float64, _result_dtype, _shape_text, _threads
from . import _warn_if_ill_conditioned, DegenerateError


def lstsq(
    a: Any,
    b: Any,
    *,
    method: str = "blocked",
    threads: int = 1,
    overwrite_a: bool = False,
    overwrite_b: bool = False,
    check_finite: bool = True,
) -> Tuple[np.ndarray, np.ndarray, int, Optional[np.ndarray]]:
    """Least squares: x minimising ||b - a x||_2 for a of m x n with m >= n,
    or the solution of least norm of a x = b for m < n.

    Returns (x, residuals, rank, s) as numpy.linalg.lstsq does for an a of
    full rank: x of shape (n,) or (n, k) as b is (m,) or (m, k); residuals
    the squared norms ||b - a x||_2^2, of shape (k,) ((1,) for b of one
    dimension) for m > n and empty otherwise; rank n for m >= n, m for
    m < n; s None (the singular values are not computed, as scipy's gelsy
    driver gives none).  A stack a (..., m, n) is solved system by system
    with b (m,) or (m, k) shared by all, or b (..., m, k) broadcast against
    it; x is then (..., n) or (..., n, k) and residuals (..., k).

    The reduction has no pivoting, so it does not find a numerical rank:
    rank is the full rank always.  An exact zero on R's diagonal raises
    hsolve.DegenerateError; a rank-deficient or nearly rank-deficient a
    warns with IllConditionedWarning (its condition estimate), as solve
    does.  Each column of x has the same bits on any thread count, alone
    or with other columns.  float32 in gives float32 out (solved in
    float64).  method "blocked" (the default) takes any shape; "explicit"
    square systems only.  With overwrite_a=True a tall a (m >= n) that is a
    writeable float64 array with rows of contiguous entries is the working
    storage, so that no second copy of it is made, and its contents are
    then unspecified; otherwise a is copied as the reduction reads it, and
    never written.  b is never written: overwrite_b is taken for scipy's
    signature and changes nothing.  check_finite=True raises
    ValueError naming the first inf or NaN.  m or n of 0 raises ValueError.
    """
    del overwrite_b
    count = _threads(threads)
    code = _method(method)
    a_given, b_given = _real_array(a, "a"), _real_array(b, "b")
    if a_given.ndim < 2:
        raise ValueError(f"a must be a matrix or a stack of them, not of shape {_shape_text(a_given.shape)}")
    m, n = a_given.shape[-2:]
    if m == 0 or n == 0:
        raise ValueError(f"a must have rows and columns, not shape {_shape_text(a_given.shape)}")
    out_dtype = _result_dtype(a_given, b_given)
    A = _as_float64(a_given, "a")
    B = _as_float64(b_given, "b")
    # A's own float64 copy, made here, is worked in as freely as one the
    # caller gives up.
    work_in_a = bool(overwrite_a) or A is not a_given or isinstance(a, (list, tuple))
    if check_finite:
        _check_finite(A, "a")
        _check_finite(B, "b")
    vector = B.ndim == 1
    if B.ndim < 1 or (B.shape[0] if vector else B.shape[-2]) != m:
        raise ValueError(f"b must be of shape ({m},) or ({m}, k) for a of {m} rows, not {_shape_text(B.shape)}")
    k = 1 if vector else B.shape[-1]
    try:
        batch = np.broadcast_shapes(A.shape[:-2], () if vector else B.shape[:-2])
    except ValueError:
        raise ValueError(
            f"the stacks of a {_shape_text(A.shape)} and b {_shape_text(B.shape)} do not broadcast"
        ) from None
    # A stack that is not broadcast stays A's own (writeable) storage.
    if A.shape[:-2] == batch:
        a_all = A.reshape((-1, m, n))
    else:
        a_all = np.broadcast_to(A, batch + (m, n)).reshape((-1, m, n))
    b_all = np.broadcast_to(B.reshape((m, 1)) if vector else B, batch + (m, k)).reshape((-1, m, k))
    count_systems = a_all.shape[0]
    x_all = np.empty((count_systems, n, k))
    norms_all = np.empty((count_systems, k))
    for i in range(count_systems):
        where = f"system {tuple(int(j) for j in np.unravel_index(i, batch))} of the stack: " if batch else ""
        if k == 0:
            x_all[i] = np.empty((n, 0))
            continue
        try:
            x, norms, report = _core.lstsq(a_all[i], b_all[i], count, code, work_in_a)
        except DegenerateError as error:
            error.args = (where + str(error.args[0]),)
            raise
        _warn_if_ill_conditioned(report, where)
        x_all[i], norms_all[i] = x, norms
    x = x_all.reshape(batch + ((n,) if vector else (n, k))).astype(out_dtype, copy=False)
    if m > n:
        residuals = (norms_all * norms_all).reshape(batch + (k,)).astype(out_dtype, copy=False)
    else:
        residuals = np.empty(batch + (0,), dtype=out_dtype)
    return x, residuals, min(m, n), None




class LstsqFactorization:
    """A tall A (m >= n) reduced once for least squares later
    (hsolve.lstsq_factor): solve(b) returns what hsolve.lstsq(A, b) returns,
    x and the residuals with its bits, on the calling thread.  Attributes:
    shape (m, n), degenerate, first_zero (n when there is none),
    condition_estimate (nan when degenerate), and report, the dict of what
    the reduction did."""

    def __init__(self, core: Any, shape: Tuple[int, int], out_dtype: type) -> None:
        self._core = core
        self._dtype = out_dtype
        self.shape = shape
        self.report = core.report
        self.first_zero = self.report["first_zero"]
        self.degenerate = self.first_zero < shape[1]
        self.condition_estimate = self.report["condition_estimate"]

    def __repr__(self) -> str:
        m, n = self.shape
        return f"<hsolve.LstsqFactorization of {m} x {n}, condition about {self.condition_estimate:.3g}>"

    def solve(self, b: Any, *, check_finite: bool = True) -> Tuple[np.ndarray, np.ndarray, int, None]:
        m, n = self.shape
        b_given = _real_array(b, "b")
        B = _as_float64(b_given, "b")
        if check_finite:
            _check_finite(B, "b")
        if B.ndim not in (1, 2) or B.shape[0] != m:
            raise ValueError(f"b must be of shape ({m},) or ({m}, k), not {_shape_text(B.shape)}")
        vector = B.ndim == 1
        x, norms = self._core.solve(B.reshape((m, 1)) if vector else B)
        out_dtype = np.float32 if self._dtype == np.float32 and b_given.dtype in (np.float16, np.float32) else np.float64
        x = (x.reshape(n) if vector else x).astype(out_dtype, copy=False)
        residuals = (norms * norms).astype(out_dtype, copy=False) if m > n else np.empty((0,), dtype=out_dtype)
        return x, residuals, n, None


def lstsq_factor(a: Any, *, threads: int = 1, check_finite: bool = True) -> LstsqFactorization:
    """Reduces a tall a (m x n, m >= n) once by the blocked method, for
    least squares later: F = hsolve.lstsq_factor(a); x, residuals, rank, s
    = F.solve(b), with the bits hsolve.lstsq(a, b) gives.  a is left as it
    was.  A degenerate a gives a factorisation that says so (F.degenerate,
    F.first_zero), whose solve raises hsolve.DegenerateError; an
    ill-conditioned one warns with IllConditionedWarning."""
    count = _threads(threads)
    a_given = _real_array(a, "a")
    if a_given.ndim != 2 or a_given.shape[0] < a_given.shape[1] or a_given.shape[1] == 0:
        raise ValueError(f"a must be a matrix of m x n with m >= n > 0, not of shape {_shape_text(a_given.shape)}")
    A = _as_float64(a_given, "a")
    if check_finite:
        _check_finite(A, "a")
    f = LstsqFactorization(_core.lstsq_factor(A, count), A.shape, _result_dtype(a_given))
    _warn_if_ill_conditioned(f.report)
    return f
