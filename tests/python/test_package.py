"""The package's second round: the factorisation, stacked systems,
check_finite, float32, the ill-conditioned warning, arguments of the wrong
type, unaligned arrays, object arrays holding complex numbers, threads=0,
the method, Ctrl-C, the signature and the stub."""

import inspect
import math
import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest

import hsolve
from test_hsolve import SYSTEMS, assert_same_bits, dominant, hilbert, library_solve


@pytest.mark.parametrize("name", SYSTEMS)
@pytest.mark.filterwarnings("ignore::hsolve.IllConditionedWarning")
def test_factor_then_solve_has_the_bits_of_solve(name):
    A, b = SYSTEMS[name]
    F = hsolve.factor(A, check_finite=False)
    assert F.order == len(b) and not F.degenerate and F.first_zero == F.order and F.method == "explicit"
    B = np.stack([b, -2 * b, np.arange(len(b), dtype=float)], axis=1)
    assert_same_bits(library_solve(A, b), F.solve(b, check_finite=False))
    assert_same_bits(library_solve(A, B), F.solve(B, threads=2, check_finite=False))
    assert_same_bits(hsolve.solve(A, B, check_finite=False), F.solve(B, check_finite=False))


def test_degenerate_factorization():
    A = np.array([[1.0, 0, 3], [2, 0, 6], [1, 0, 1]])
    F = hsolve.factor(A)
    assert F.degenerate and F.first_zero == 1 and np.isnan(F.condition_estimate)
    with pytest.raises(hsolve.DegenerateError) as caught:
        F.solve(np.ones(3))
    assert caught.value.first_zero == 1


def test_stacked_systems_against_single_solves(monkeypatch):
    """By numpy 1's rule for b, whatever numpy runs (test_numpy_conventions
    holds both rules)."""
    monkeypatch.setattr(hsolve, "_NUMPY_VERSION", "1.24.2")
    rng = np.random.default_rng(8)
    n = 7
    A = rng.uniform(-1, 1, (2, 3, n, n)) + n * np.eye(n)
    cases = [
        (A, rng.uniform(-1, 1, (2, 3, n))),  # a vector for each
        (A, rng.uniform(-1, 1, (1, 3, n, 2))),  # matrices broadcast over the first axis
        (A[0, 0], rng.uniform(-1, 1, (4, n, 3))),  # one A for a stack of b
        (A[:, :1], rng.uniform(-1, 1, (1, 5, n))),  # A broadcast over the second axis
    ]
    for a, b in cases:
        x = hsolve.solve(a, b)
        vectors = b.ndim == a.ndim - 1
        batch = np.broadcast_shapes(a.shape[:-2], b.shape[: b.ndim - (1 if vectors else 2)])
        assert x.shape == batch + b.shape[b.ndim - (1 if vectors else 2) :]
        for index in np.ndindex(*batch):
            ai = np.broadcast_to(a, batch + (n, n))[index]
            bi = np.broadcast_to(b, batch + b.shape[b.ndim - (1 if vectors else 2) :])[index]
            assert_same_bits(hsolve.solve(ai, bi), x[index])
    with pytest.raises(ValueError, match="do not broadcast"):
        hsolve.solve(A, rng.uniform(-1, 1, (4, 3, n)))
    singular = A.copy()
    singular[1, 2, :, 0] = 0
    with pytest.raises(hsolve.DegenerateError, match=r"system \(1, 2\) of the stack: degenerate: R\(1,1\)"):
        hsolve.solve(singular, np.ones((2, 3, n)))


def test_check_finite():
    A, b = dominant(6, 9)
    A[3, 4] = np.nan
    with pytest.raises(ValueError, match=r"A has a non-finite entry at \(3, 4\): nan"):
        hsolve.solve(A, b)
    with pytest.raises(ValueError, match=r"A has a non-finite entry at \(3, 4\)"):
        hsolve.factor(A)
    A[3, 4] = 0
    b[2] = -np.inf
    with pytest.raises(ValueError, match=r"b has a non-finite entry at \(2,\): -inf"):
        hsolve.solve(A, b)
    with pytest.raises(ValueError, match=r"b has a non-finite entry"):
        hsolve.factor(A).solve(b)
    assert_same_bits(library_solve(A, b), hsolve.solve(A, b, check_finite=False))
    # Entries near the top of the range whose sum overflows are finite all
    # the same, and pass without a warning; an inf beside them and a NaN
    # after an inf are found.
    big = np.diag([1e308, 1e308, 1e308])
    big[0, 1] = 1e308
    rhs = np.array([1e308, 1e308, 1e308])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert_same_bits(hsolve.solve(big, rhs, check_finite=False), hsolve.solve(big, rhs))
    big[2, 0] = np.inf
    with pytest.raises(ValueError, match=r"A has a non-finite entry at \(2, 0\): inf"):
        hsolve.solve(big, rhs)
    big[2, 0], big[2, 2] = -np.inf, np.nan
    with pytest.raises(ValueError, match=r"A has a non-finite entry at \(2, 0\): -inf"):
        hsolve.solve(big, rhs)


def test_float32_in_float32_out():
    A, b = dominant(20, 10)
    a32, b32 = A.astype(np.float32), b.astype(np.float32)
    want = library_solve(a32.astype(np.float64), b32.astype(np.float64)).astype(np.float32)
    x = hsolve.solve(a32, b32)
    assert x.dtype == np.float32
    assert_same_bits(want, x)
    assert hsolve.factor(a32).solve(b32).dtype == np.float32
    assert hsolve.solve(a32, b).dtype == np.float64 and hsolve.solve(A, b32).dtype == np.float64


def test_ill_conditioned_warning():
    A, b = hilbert(12)
    with pytest.warns(hsolve.IllConditionedWarning, match="the system is ill-conditioned .* may have no correct digits"):
        hsolve.solve(A, b)
    assert issubclass(hsolve.IllConditionedWarning, RuntimeWarning)
    with pytest.warns(hsolve.IllConditionedWarning, match="only about [1-5] digits? of the solution may be correct"):
        hsolve.solve(*hilbert(8))
    with pytest.warns(hsolve.IllConditionedWarning):
        hsolve.factor(np.arange(1.0, 10).reshape(3, 3))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hsolve.solve(*dominant(30, 11))
        hsolve.factor(dominant(30, 11)[0])


def test_warning_counts_the_cancellation():
    """The default's reflection of a column whose negative diagonal entry
    carries nearly all of its norm loses digits the condition does not
    explain: the warning says so and names the column, as the programs'
    does; the blocked method, whose sign avoids it, gives no warning."""
    A = np.array([[-1.0, 1.0], [1e-8, 1e-4]])
    b = np.array([0.0, 1e-4])
    with pytest.warns(hsolve.IllConditionedWarning, match=r"the reflections lost accuracy \(cancellation in column 1\)"):
        x, report = hsolve.solve(A, b, report=True)
    assert report["lost_accuracy"] and report["cancellation_column"] == 0
    assert report["expected_digits"] <= -math.log10(abs(x[0] / 0.99990001 - 1))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        x, report = hsolve.solve(A, b, report=True, method="blocked")
    assert report["expected_digits"] >= 10 and abs(x[0] / 0.99990001 - 1) < 1e-11


@pytest.mark.parametrize(
    "call",
    [
        lambda: hsolve.solve(None, [1.0]),
        lambda: hsolve.solve("abc", [1.0]),
        lambda: hsolve.solve(np.eye(2), {"b": 1}),
        lambda: hsolve.solve(np.eye(200), np.ones(200), threads="2"),
        lambda: hsolve.solve(np.eye(2), np.ones(2), method=1),
        lambda: hsolve.solve(np.eye(200) * (1 + 1j), np.ones(200)),
        lambda: hsolve.factor(np.eye(200), threads=2.0),
    ],
    ids=["None", "str", "dict", "threads_str", "method_int", "complex", "threads_float"],
)
def test_short_type_errors(call):
    with pytest.raises(TypeError) as caught:
        call()
    assert len(str(caught.value)) < 100


def test_object_array_holding_complex_refused():
    A = np.array([[2, 0], [0, 1]], dtype=object)
    A[1, 1] = np.complex128(1 + 5j)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # no ComplexWarning on the way either
        with pytest.raises(TypeError, match="complex"):
            hsolve.solve(A, [1.0, 1.0])
        with pytest.raises(TypeError, match="complex"):
            hsolve.solve(np.eye(2), np.array([1, 1j], dtype=object))
    assert_same_bits(hsolve.solve(np.array([[2.0, 0], [0, 1]]), [1.0, 1.0]),
                     hsolve.solve(np.array([[2, 0], [0, 1]], dtype=object), [1.0, 1.0]))


def unaligned(values):
    """A float64 copy of values at an odd byte offset, writeable."""
    buffer = bytearray(values.nbytes + 1)
    view = np.ndarray(values.shape, dtype=np.float64, buffer=buffer, offset=1)
    view[...] = values
    assert not view.flags.aligned
    return view


def test_unaligned_arrays_are_copied():
    A, b = dominant(40, 12)
    a_odd, b_odd = unaligned(A), unaligned(b)
    want = library_solve(A, b)
    for kwargs in ({}, {"report": True}):
        got = hsolve.solve(a_odd, b_odd, **kwargs)
        assert_same_bits(want, got[0] if kwargs else got)
        assert np.array_equal(a_odd, A) and np.array_equal(b_odd, b)  # A never written unless asked
    assert_same_bits(want, hsolve.factor(a_odd).solve(b_odd))
    x = hsolve.solve(a_odd, b, overwrite_a=True)  # cannot be worked in where it lies: copied
    assert_same_bits(want, x)
    assert np.array_equal(a_odd, A)


def test_threads_zero_and_method():
    A, b = dominant(300, 13)
    x, report = hsolve.solve(A, b, threads=0, report=True)
    assert report["threads"] == len(os.sched_getaffinity(0))
    assert_same_bits(hsolve.solve(A, b), x)
    assert hsolve.factor(A, threads=0).threads == len(os.sched_getaffinity(0))
    x, report = hsolve.solve(A, b, method="blocked", report=True)
    assert report["method"] == "blocked"
    assert_same_bits(x, hsolve.factor(A, method="blocked", threads=0).solve(b))
    assert hsolve.factor(A, method="blocked").method == "blocked"
    with pytest.raises(ValueError, match="'explicit' or 'blocked'"):
        hsolve.solve(A, b, method="fast")


def test_ctrl_c_stops_a_long_solve():
    """SIGINT during a solve of order 1000 (a minute's work): KeyboardInterrupt
    within 2 s, for solve and for factor."""
    script = textwrap.dedent(
        """
        import sys, time, numpy as np, hsolve
        n = 1000
        A = np.random.default_rng(1).uniform(-1, 1, (n, n)) + n * np.eye(n)
        call = {"solve": lambda: hsolve.solve(A, np.ones(n)), "factor": lambda: hsolve.factor(A)}[sys.argv[1]]
        print("solving", flush=True)
        try:
            call()
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
        """
    )
    for what in ("solve", "factor"):
        child = subprocess.Popen([sys.executable, "-c", script, what], stdout=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "solving\n"
        time.sleep(1.0)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, _ = child.communicate(timeout=60)
        waited = time.monotonic() - sent
        assert out == "interrupted\n", what
        assert waited < 2.0, f"{what}: KeyboardInterrupt {waited:.2f} s after SIGINT"


def test_signature_and_stub():
    parameters = inspect.signature(hsolve.solve).parameters
    assert list(parameters) == ["A", "b", "threads", "report", "overwrite_a", "check_finite", "method"]
    assert parameters["threads"].kind is inspect.Parameter.KEYWORD_ONLY
    assert list(inspect.signature(hsolve.factor).parameters) == ["A", "threads", "check_finite", "method"]
    package = os.path.dirname(hsolve.__file__)
    assert os.path.exists(os.path.join(package, "__init__.pyi")) and os.path.exists(os.path.join(package, "py.typed"))
    try:
        import mypy.stubtest  # noqa: F401
    except ImportError:
        pytest.skip("mypy is not installed: the stub was not checked against the module")
    # Installed, mypy finds the stub as pip put it (py.typed); from a build
    # folder, MYPYPATH names it.
    env = dict(os.environ)
    if os.path.basename(os.path.dirname(package)) not in ("site-packages", "dist-packages"):
        env["MYPYPATH"] = os.path.dirname(package)
    checked = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "hsolve", "--ignore-missing-stub"],
        capture_output=True, text=True, timeout=300, env=env,
    )
    assert checked.returncode == 0, checked.stdout + checked.stderr
