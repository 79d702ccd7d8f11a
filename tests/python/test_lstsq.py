"""hsolve.lstsq: the bits of the C call hsolve_lstsq (through ctypes, on
the library HSOLVE_LIBRARY names) for any thread count and memory order,
numpy.linalg.lstsq's return, and bad input refused with the arrays as they
were."""

import ctypes
import os
import warnings

import numpy as np
import pytest

import hsolve


class Settings(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("threads", ctypes.c_uint), ("layout", ctypes.c_int),
                ("method", ctypes.c_int), ("progress", ctypes.c_void_p), ("context", ctypes.c_void_p)]


def library_lstsq(a, b):
    """X (n, k) and the residual norms (k,) of the C call, row-major."""
    lib = ctypes.CDLL(os.environ["HSOLVE_LIBRARY"])
    call = lib.hsolve_lstsq
    size, pointer = ctypes.c_size_t, ctypes.c_void_p
    call.argtypes = [size, size, size, pointer, size, pointer, size, pointer, size, pointer, pointer, pointer]
    call.restype = ctypes.c_int
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    (m, n), k = a.shape, b.shape[1]
    x, norms = np.empty((n, k)), np.empty(k)
    settings = Settings(ctypes.sizeof(Settings), 1, 0, 1, None, None)
    status = call(m, n, k, a.ctypes.data, n, b.ctypes.data, k, x.ctypes.data, k, norms.ctypes.data,
                  ctypes.byref(settings), None)
    assert status == 0
    return x, norms


SHAPES = [(300, 130), (520, 129), (261, 260), (130, 300), (1, 257), (40, 40)]


@pytest.mark.parametrize("m,n", SHAPES)
def test_same_bits_as_the_c_call_in_any_order_and_thread_count(m, n):
    rng = np.random.default_rng(m * 1000 + n)
    a, b = rng.standard_normal((m, n)), rng.standard_normal((m, 3))
    want_x, want_norms = library_lstsq(a, b)
    for threads in (1, 2, 3, 4):
        for a_in, b_in in ((a, b), (np.asfortranarray(a), np.asfortranarray(b)), (a[:, ::1], b[::1, :])):
            x, residuals, rank, s = hsolve.lstsq(a_in, b_in, threads=threads)
            assert x.tobytes() == want_x.tobytes()
            assert rank == min(m, n) and s is None
            if m > n:
                assert residuals.tobytes() == (want_norms * want_norms).tobytes()
            else:
                assert residuals.shape == (0,)
    # overwrite_a: a tall A in rows is worked in where it lies, any other
    # copied and left alone; the bits are the same.
    for a_in in (a.copy(), np.asfortranarray(a)):
        x, _, _, _ = hsolve.lstsq(a_in, b, overwrite_a=True)
        assert x.tobytes() == want_x.tobytes()
        worked_in = m >= n and a_in.flags.c_contiguous
        assert np.array_equal(a_in, a) != worked_in
    # One column alone: the bits it has among others.
    x0, _, _, _ = hsolve.lstsq(a, b[:, 1])
    assert x0.tobytes() == np.ascontiguousarray(want_x[:, 1]).tobytes()


def test_numpy_shapes_types_and_stacks():
    rng = np.random.default_rng(5)
    a, b = rng.standard_normal((50, 20)), rng.standard_normal((50, 2))
    x, res, rank, s = hsolve.lstsq(a, b)
    xn, resn, rankn, _ = np.linalg.lstsq(a, b, rcond=None)
    assert x.shape == xn.shape and res.shape == resn.shape and rank == rankn
    np.testing.assert_allclose(x, xn, rtol=1e-12, atol=1e-13)
    np.testing.assert_allclose(res, resn, rtol=1e-10)
    x, res, _, _ = hsolve.lstsq(a, b[:, 0])
    assert x.shape == (20,) and res.shape == (1,)
    x, res, _, _ = hsolve.lstsq(a.T, b[:20])
    assert x.shape == (50, 2) and res.shape == (0,)
    x32, res32, _, _ = hsolve.lstsq(a.astype(np.float32), b.astype(np.float32))
    assert x32.dtype == np.float32 and res32.dtype == np.float32
    stack = rng.standard_normal((3, 50, 20))
    xs, rs, _, _ = hsolve.lstsq(stack, b)
    assert xs.shape == (3, 20, 2) and rs.shape == (3, 2)
    for i in range(3):
        xi, ri, _, _ = hsolve.lstsq(stack[i], b)
        assert xs[i].tobytes() == xi.tobytes() and rs[i].tobytes() == ri.tobytes()


def test_nearly_rank_deficient_warns():
    rng = np.random.default_rng(6)
    a = rng.standard_normal((60, 4))
    a[:, 3] = a[:, 2] * (1 + 1e-14)
    with pytest.warns(hsolve.IllConditionedWarning):
        hsolve.lstsq(a, np.ones(60))


BAD = [
    ("no rows", np.zeros((0, 3)), np.zeros(0), ValueError),
    ("no columns", np.zeros((3, 0)), np.zeros(3), ValueError),
    ("b rows", np.ones((6, 4)), np.ones(5), ValueError),
    ("b of (m, k) rows", np.ones((6, 4)), np.ones((5, 2)), ValueError),
    ("nan in a", np.array([[1.0, np.nan], [0, 1], [1, 1]]), np.ones(3), ValueError),
    ("inf in b", np.eye(3, 2), np.array([1.0, np.inf, 0]), ValueError),
    ("zero column", np.array([[1.0, 0.0], [2.0, 0.0], [3.0, 0.0]]), np.ones(3), hsolve.DegenerateError),
    ("complex", np.ones((3, 2), dtype=complex), np.ones(3), TypeError),
]


@pytest.mark.parametrize("what,a,b,error", BAD, ids=[c[0] for c in BAD])
def test_bad_input_is_refused_with_the_arrays_unchanged(what, a, b, error):
    for overwrite in (False, True):
        a_in, b_in = a.copy(), b.copy()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with pytest.raises(error):
                hsolve.lstsq(a_in, b_in, overwrite_a=overwrite, overwrite_b=overwrite)
        # A degenerate A is found by working in it, when it is given up.
        if not (overwrite and error is hsolve.DegenerateError):
            np.testing.assert_array_equal(a_in, a)
        np.testing.assert_array_equal(b_in, b)


def test_explicit_method_is_for_square_systems():
    with pytest.raises(ValueError, match="square"):
        hsolve.lstsq(np.ones((6, 4)), np.ones(6), method="explicit")
    a = np.random.default_rng(7).standard_normal((5, 5))
    x, _, _, _ = hsolve.lstsq(a, np.ones(5), method="explicit")
    assert x.tobytes() == hsolve.solve(a, np.ones(5)).tobytes()


def test_kept_factorisation_gives_the_bits_of_lstsq():
    rng = np.random.default_rng(8)
    a, b = rng.standard_normal((600, 257)), rng.standard_normal((600, 3))
    f = hsolve.lstsq_factor(a, threads=2)
    assert not f.degenerate and f.shape == (600, 257)
    x, res, rank, s = f.solve(b)
    want = hsolve.lstsq(a, b)
    assert x.tobytes() == want[0].tobytes() and res.tobytes() == want[1].tobytes() and rank == 257 and s is None
    x1, res1, _, _ = f.solve(np.asfortranarray(b)[:, 1])
    assert x1.tobytes() == np.ascontiguousarray(want[0][:, 1]).tobytes() and res1.shape == (1,)
    with pytest.raises(ValueError):
        f.solve(b[:599])
    with pytest.raises(ValueError):
        hsolve.lstsq_factor(a.T)
    zero = a[:10, :4].copy()
    zero[:, 1] = 0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        d = hsolve.lstsq_factor(zero)
    assert d.degenerate and d.first_zero == 1
    with pytest.raises(hsolve.DegenerateError):
        d.solve(np.ones(10))


@pytest.mark.parametrize("m,n", [(200, 60), (1000, 100), (60, 200)])
def test_forward_error_beside_numpy(m, n):
    """On U diag(sigma) V' of condition 10 to 1e12 and consistent b: x within
    10 eps cond of x0 (of the least-norm solution for a wide A) and never
    far behind numpy.linalg.lstsq's on the same problem."""
    rng = np.random.default_rng(m + n)
    eps = np.finfo(float).eps
    p = min(m, n)
    for cond in (1e1, 1e4, 1e8, 1e12):
        u, _ = np.linalg.qr(rng.standard_normal((m, p)))
        v, _ = np.linalg.qr(rng.standard_normal((n, p)))
        a = (u * np.logspace(0, -np.log10(cond), p)) @ v.T
        x0 = v @ rng.standard_normal(p)  # in the range of a': the least-norm solution
        b = a @ x0
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            x = hsolve.lstsq(a, b)[0]
        xn = np.linalg.lstsq(a, b, rcond=None)[0]
        error, numpy_error = (np.linalg.norm(y - x0) / np.linalg.norm(x0) for y in (x, xn))
        assert error < 10 * eps * cond * max(m, n) ** 0.5, (cond, error)
        assert error < 100 * max(numpy_error, eps * cond), (cond, error, numpy_error)
