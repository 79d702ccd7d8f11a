"""The Python module hsolve: the bits of libhsolve itself (called through
ctypes, HSOLVE_LIBRARY naming it), whatever form the arrays come in; the
shapes it refuses; its exceptions; threads, and the GIL released while
solving."""

import ctypes
import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import hsolve


class Settings(ctypes.Structure):
    """hsolve_settings of the C header."""
    _fields_ = [("size", ctypes.c_size_t), ("threads", ctypes.c_uint), ("layout", ctypes.c_int),
                ("method", ctypes.c_int), ("progress", ctypes.c_void_p), ("context", ctypes.c_void_p)]


def library_solve(A, b, method="explicit"):
    """x of A x = b by libhsolve's hsolve_solve (hsolve_solve_with for the
    blocked method), one column at a time."""
    lib = ctypes.CDLL(os.environ["HSOLVE_LIBRARY"])
    size, pointer = ctypes.c_size_t, ctypes.c_void_p
    for call in (lib.hsolve_solve, lib.hsolve_solve_with):
        call.argtypes = [size, size, pointer, size, pointer, size, pointer, size, pointer, pointer]
        call.restype = ctypes.c_int
    settings = Settings(ctypes.sizeof(Settings), 1, 0, 1, None, None)
    A = np.ascontiguousarray(A, dtype=np.float64)
    n = A.shape[0]
    columns = np.ascontiguousarray(np.asarray(b, dtype=np.float64).reshape(n, -1).T)
    x = np.empty_like(columns)
    for column, out in zip(columns, x):
        args = (n, 1, A.ctypes.data, n, column.ctypes.data, 1, out.ctypes.data, 1)
        if method == "blocked":
            status = lib.hsolve_solve_with(*args, ctypes.addressof(settings), None)
        else:
            status = lib.hsolve_solve(*args, None, None)
        assert status == 0
    return x.T.reshape(np.shape(b))


def assert_same_bits(want, got):
    """The same bits; for a NaN, a NaN (which NaN an operation passes on is open)."""
    want, got = np.asarray(want), np.asarray(got)
    assert want.shape == got.shape
    nan = np.isnan(want)
    assert np.array_equal(nan, np.isnan(got))
    assert np.array_equal(want[~nan].view(np.uint64), got[~nan].view(np.uint64))


def dominant(n, seed):
    rng = np.random.default_rng(seed)
    return rng.uniform(-1, 1, (n, n)) + n * np.eye(n), rng.uniform(-1, 1, n)


def extreme(n, seed):
    """A band with -0.0 among its zeros, subnormals, entries whose squares
    underflow, and an inf in b."""
    rng = np.random.default_rng(seed)
    A, b = dominant(n, seed)
    A[np.abs(np.subtract.outer(np.arange(n), np.arange(n))) > 3] = -0.0
    A[rng.integers(0, n, 5), rng.integers(0, n, 5)] = 3e-320
    A[rng.integers(0, n, 5), rng.integers(0, n, 5)] = 1e-170
    b[n // 2] = np.inf
    return A, b


def hilbert(n):
    A = 1.0 / (np.arange(n)[:, None] + np.arange(n)[None, :] + 1)
    return A, A.sum(axis=1)


SYSTEMS = {
    "dense": dominant(60, 1),
    "extreme": extreme(50, 2),
    "large_2^1000": tuple(np.ldexp(m, 1000) for m in dominant(40, 3)),
    "hilbert_12": hilbert(12),
    "order_1": (np.array([[-2.0]]), np.array([1.0])),
}


@pytest.mark.parametrize("method", ["explicit", "blocked"])
@pytest.mark.parametrize("name", SYSTEMS)
@pytest.mark.filterwarnings("ignore::hsolve.IllConditionedWarning")
def test_same_bits_as_the_library(name, method):
    A, b = SYSTEMS[name]
    assert_same_bits(library_solve(A, b, method), hsolve.solve(A, b, check_finite=False, method=method))
    B = np.stack([b, -2 * b, np.arange(len(b), dtype=float)], axis=1)
    X = hsolve.solve(A, B, check_finite=False, method=method)
    assert X.shape == B.shape
    assert_same_bits(library_solve(A, B, method), X)
    assert_same_bits(X, hsolve.factor(A, method=method).solve(B, check_finite=False))


def test_any_form_of_the_arrays():
    """What numpy makes float64 of, with or without a copy: the same bits,
    and the arrays given are left as they were."""
    A, b = dominant(30, 4)
    wide = np.zeros((30, 37))
    wide[:, :30] = A  # rows spaced beyond their length: used where they lie
    every_other = np.zeros((60, 60))
    every_other[::2, ::2] = A
    read_only = A.copy()
    read_only.flags.writeable = False
    forms = [
        (np.asfortranarray(A), b),
        (read_only, b),
        (wide[:, :30], b),
        (every_other[::2, ::2], np.repeat(b, 2)[::2]),
        (A.tolist(), b.tolist()),
        (A.astype(np.float32), b),
    ]
    for given_A, given_b in forms:
        before = np.array(given_A, copy=True), np.array(given_b, copy=True)
        assert_same_bits(library_solve(np.asarray(given_A, np.float64), np.asarray(given_b, np.float64)),
                         hsolve.solve(given_A, given_b))
        assert np.array_equal(np.asarray(given_A), before[0]) and np.array_equal(np.asarray(given_b), before[1])
    integers = np.array([[2, 1, -1], [-3, -1, 2], [-2, 1, 2]])
    assert_same_bits(hsolve.solve(integers.astype(float), [8.0, -11.0, -3.0]), hsolve.solve(integers, [8, -11, -3]))
    assert integers.dtype.kind == "i"


def test_overwrite_a_works_in_a():
    A, b = dominant(40, 5)
    want = hsolve.solve(A, b)
    work = A.copy()
    x, report = hsolve.solve(work, b, overwrite_a=True, report=True)
    assert_same_bits(want, x)
    assert np.all(np.tril(work, -1) == 0) and not np.array_equal(work, A)
    assert np.isnan(report["relative_residual"])
    integers = np.rint(A * 100).astype(np.int64)
    kept = integers.copy()
    hsolve.solve(integers, b, overwrite_a=True)  # converted: A itself cannot be worked in
    assert np.array_equal(integers, kept)


@pytest.mark.parametrize(
    "A, b",
    [
        (np.ones(3), np.ones(3)),
        (np.ones((2, 3)), np.ones(2)),
        (np.eye(3), np.ones(2)),
        (np.eye(3), np.ones((2, 1))),
        (np.eye(3), np.ones((3, 1, 1))),
        (np.eye(3), 1.0),
    ],
    ids=["A_vector", "A_not_square", "b_short", "B_short", "B_3d", "b_scalar"],
)
def test_shapes_refused(A, b):
    with pytest.raises(ValueError):
        hsolve.solve(A, b)


def test_refused_values():
    with pytest.raises(TypeError):
        hsolve.solve(np.eye(2) * (1 + 1j), np.ones(2))
    with pytest.raises(ValueError):
        hsolve.solve(np.eye(2), np.ones(2), threads=-1)
    with pytest.raises(TypeError):
        hsolve.solve([["a", "b"], ["c", "d"]], np.ones(2))


def test_degenerate():
    A = np.array([[1.0, 0, 3], [2, 0, 6], [1, 0, 1]])  # column 1 stays zero: R(2,2) = 0
    with pytest.raises(np.linalg.LinAlgError) as caught:
        hsolve.solve(A, np.ones(3))
    assert isinstance(caught.value, hsolve.DegenerateError)
    assert str(caught.value) == "degenerate: R(2,2) = 0, the first zero on the diagonal"
    assert caught.value.first_zero == 1


def test_memory_error():
    """With the address space limited, the storage of the solve cannot be
    obtained, while A itself was: MemoryError, and the process goes on."""
    script = textwrap.dedent(
        """
        import resource, numpy as np, hsolve
        n = 3000  # A 72 MB: the solve needs a copy of it
        A, b = np.eye(n) * 2, np.ones(n)
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (40 << 20), resource.RLIM_INFINITY))
        try:
            hsolve.solve(A, b)
            print("solved")
        except MemoryError as e:
            print("MemoryError:", e)
        print(hsolve.solve(np.eye(2) * 2, np.ones(2)).tolist())
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout == (
        "MemoryError: the storage to solve a system of order 3000 could not be obtained\n[0.5, 0.5]\n"
    )


def test_threads_and_report():
    A, b = dominant(200, 6)
    one = hsolve.solve(A, b)
    x, report = hsolve.solve(A, b, threads=2, report=True)
    assert_same_bits(one, x)
    assert report["threads"] == 2 and report["order"] == 200 and report["rhs"] == 1
    assert report["reflected"] + report["structured"] + report["skipped"] == 200
    assert 1 < report["condition_bound"] < 100
    assert 0 <= report["relative_residual"] < 1e-12
    assert report["first_zero"] == 200
    assert report["method"] == "explicit"


def test_gil_released_while_solving():
    """Another thread runs Python while a solve is under way."""
    A, b = dominant(250, 7)
    times = {}

    def solve():
        times["start"] = time.perf_counter()
        hsolve.solve(A, b)
        times["end"] = time.perf_counter()

    worker = threading.Thread(target=solve)
    worker.start()
    ticks = []
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = times["start"], times["end"]
    assert end - start > 0.02, "the solve was too quick to tell"
    middle = [t for t in ticks if start + (end - start) / 4 < t < end - (end - start) / 4]
    assert len(middle) > 10
