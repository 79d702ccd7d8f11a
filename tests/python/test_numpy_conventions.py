"""What numpy users expect of hsolve.solve, as numpy.linalg.solve does it:
which b is a vector by the rule of the numpy running (numpy 2 changed it),
the types refused, empty systems and the thread count's range."""

import numpy as np
import pytest

import hsolve
from test_hsolve import assert_same_bits, dominant, hilbert


def V(*shape):
    """x of this shape, b taken as vectors."""
    return ("vectors", shape)


def M(*shape):
    """x of this shape, b taken as matrices of columns."""
    return ("matrices", shape)


# A's shape, b's shape, and what numpy.linalg.solve gives before numpy 2
# and from numpy 2 (None: a shape refused).  Before numpy 2 b is a stack of
# vectors when it has one dimension fewer than A; from numpy 2 only a b of
# one dimension is a vector, shared by every A of a stack.
SHAPES = [
    ((3, 3), (3,), V(3), V(3)),
    ((3, 3), (3, 1), M(3, 1), M(3, 1)),
    ((3, 3), (3, 3), M(3, 3), M(3, 3)),
    ((3, 3), (2, 3, 1), M(2, 3, 1), M(2, 3, 1)),
    ((3, 3), (4, 3, 2), M(4, 3, 2), M(4, 3, 2)),
    ((3, 3), (2, 3), None, None),
    ((3, 3), (2,), None, None),
    ((3, 3), (3, 1, 1), None, None),
    ((3, 3), (), None, None),
    ((3,), (3,), None, None),
    ((2, 3), (2,), None, None),
    ((2, 3, 3), (3,), None, V(2, 3)),
    ((2, 3, 3), (2, 3), V(2, 3), None),
    ((2, 3, 3), (1, 3), V(2, 3), None),
    ((2, 3, 3), (3, 1), None, M(2, 3, 1)),
    ((2, 3, 3), (3, 2), None, M(2, 3, 2)),
    ((3, 3, 3), (3, 3), V(3, 3), M(3, 3, 3)),
    ((2, 3, 3), (2, 3, 1), M(2, 3, 1), M(2, 3, 1)),
    ((2, 3, 3), (1, 3, 2), M(2, 3, 2), M(2, 3, 2)),
    ((2, 3, 3), (4, 3), None, None),
    ((2, 3, 3), (4, 3, 2), None, None),
    ((4, 2, 3, 3), (3,), None, V(4, 2, 3)),
    ((4, 2, 3, 3), (4, 2, 3), V(4, 2, 3), None),
    ((4, 2, 3, 3), (2, 3, 1), None, M(4, 2, 3, 1)),
    ((4, 1, 3, 3), (1, 5, 3), V(4, 5, 3), None),
    ((4, 1, 3, 3), (1, 5, 3, 2), M(4, 5, 3, 2), M(4, 5, 3, 2)),
    # Empty: x is empty where numpy's x is.
    ((0, 0), (0,), V(0), V(0)),
    ((0, 0), (0, 2), M(0, 2), M(0, 2)),
    ((3, 3), (3, 0), M(3, 0), M(3, 0)),
    ((2, 0, 0), (2, 0), V(2, 0), None),
    ((0, 3, 3), (0, 3), V(0, 3), None),
    ((0, 3, 3), (3,), None, V(0, 3)),
    ((2, 3, 3), (2, 3, 0), M(2, 3, 0), M(2, 3, 0)),
]
SHAPE_IDS = [f"A{a}-b{b}".replace(" ", "") for a, b, _, _ in SHAPES]


def system(a_shape, b_shape, seed=20):
    """A well-conditioned A of that shape (each matrix of a stack its own)
    and b of that shape."""
    rng = np.random.default_rng(seed)
    A = rng.uniform(-1, 1, a_shape)
    if len(a_shape) >= 2 and a_shape[-1] == a_shape[-2]:
        A = A + a_shape[-1] * np.eye(a_shape[-1])
    return A, rng.uniform(-1, 1, b_shape)


def assert_solves(A, b, x, taken):
    """x solves the systems of A and b, with b taken as vectors or as
    matrices: its residual is at rounding's level."""
    kind, shape = taken
    assert x.shape == shape
    Ax = (A @ x[..., None])[..., 0] if kind == "vectors" else A @ x
    np.testing.assert_allclose(Ax, np.broadcast_to(b, Ax.shape), rtol=0, atol=1e-13)


@pytest.mark.parametrize("version, rule", [("1.24.2", 1), ("1.26.4", 1), ("2.0.0rc1", 2), ("2.0.0", 2),
                                           ("2.1.0.dev0+git20240101", 2), ("10.0", 2)])
def test_vector_rule_of_a_numpy_version(version, rule):
    """Read from the version as numpy writes it: the major number decides."""
    holds = hsolve._b_holds_vectors
    assert holds(2, 1, version) and not holds(2, 2, version)
    assert holds(3, 2, version) == (rule == 1)
    assert holds(3, 1, version) == (rule == 2)
    assert holds(4, 3, version) == (rule == 1)


@pytest.mark.parametrize("rule", [1, 2])
@pytest.mark.parametrize("a_shape, b_shape, numpy_1, numpy_2", SHAPES, ids=SHAPE_IDS)
def test_shapes_by_the_rule_of_each_numpy(monkeypatch, rule, a_shape, b_shape, numpy_1, numpy_2):
    """Each row solved under each numpy's rule, whichever numpy runs: the
    shape of x, and that x solves the systems b stands for."""
    monkeypatch.setattr(hsolve, "_NUMPY_VERSION", "1.24.2" if rule == 1 else "2.0.0")
    A, b = system(a_shape, b_shape)
    taken = numpy_1 if rule == 1 else numpy_2
    if taken is None:
        with pytest.raises(ValueError):
            hsolve.solve(A, b)
    else:
        assert_solves(A, b, hsolve.solve(A, b), taken)


@pytest.mark.parametrize("a_shape, b_shape, numpy_1, numpy_2", SHAPES, ids=SHAPE_IDS)
def test_shapes_as_the_installed_numpy(a_shape, b_shape, numpy_1, numpy_2):
    """The numpy installed: the table's row for it is what its
    numpy.linalg.solve does, and hsolve.solve does the same."""
    A, b = system(a_shape, b_shape)
    try:
        want = np.linalg.solve(A, b)
    except (ValueError, np.linalg.LinAlgError):
        want = None
    taken = numpy_1 if int(np.__version__.split(".")[0]) < 2 else numpy_2
    assert (want is None) == (taken is None), f"numpy {np.__version__} gives {want}, the table {taken}"
    if want is None:
        with pytest.raises(ValueError):
            hsolve.solve(A, b)
        return
    assert want.shape == taken[1]
    x = hsolve.solve(A, b)
    assert x.shape == want.shape and x.dtype == want.dtype
    np.testing.assert_allclose(x, want, rtol=1e-13, atol=1e-15)


@pytest.mark.parametrize(
    "call",
    [
        lambda: hsolve.solve(np.eye(3, dtype=np.longdouble), np.ones(3)),
        lambda: hsolve.solve(np.eye(3), np.ones(3, dtype=np.longdouble)),
        lambda: hsolve.solve(np.eye(2), np.array([np.longdouble(1), 2.0], dtype=object)),
        lambda: hsolve.factor(np.eye(3, dtype=np.longdouble)),
        lambda: hsolve.factor(np.eye(3)).solve(np.ones(3, dtype=np.longdouble)),
        lambda: hsolve.solve([["1", "0"], ["0", "1"]], [1.0, 2.0]),
        lambda: hsolve.solve(np.eye(2), np.array([b"1", b"2"])),
        lambda: hsolve.solve([["a", "b"], ["c", "d"]], [1.0, 2.0]),
        lambda: hsolve.solve([[1, "0"], [0, 1]], [1.0, 2.0]),
        lambda: hsolve.solve(np.array([[1, "0"], [0, 1]], dtype=object), [1.0, 2.0]),
        lambda: hsolve.factor(np.eye(2)).solve(np.array(["1", "2"])),
        lambda: hsolve.solve(np.array([[1, {}], [0, 1]], dtype=object), [1.0, 2.0]),
        lambda: hsolve.solve(np.eye(2), np.array([1, 2], dtype="m8[s]")),
    ],
    ids=["A_longdouble", "b_longdouble", "object_longdouble", "factor_longdouble", "later_b_longdouble",
         "numeric_strings", "bytes", "words", "list_mixing_strings", "object_string", "later_b_strings",
         "object_dict", "timedelta"],
)
def test_types_numpy_linalg_refuses(call):
    """A short TypeError, as numpy.linalg.solve raises one: long double is
    not rounded to float64 behind the caller's back, and strings are no
    numbers, whatever they spell."""
    with pytest.raises(TypeError) as caught:
        call()
    assert len(str(caught.value)) < 100, str(caught.value)


def test_float16_as_float32():
    """float16, which numpy.linalg refuses, is taken as float32 is: solved
    in float64 and x rounded once to float32, where every input is float32
    or float16; any other input (integers too) gives float64."""
    A, b = dominant(12, 21)
    a16, b16 = A.astype(np.float16), b.astype(np.float16)
    want = hsolve.solve(a16.astype(np.float64), b16.astype(np.float64))
    for a_in, b_in in [(a16, b16), (a16, b16.astype(np.float32)), (a16.astype(np.float32), b16)]:
        x = hsolve.solve(a_in, b_in)
        assert x.dtype == np.float32
        assert_same_bits(want.astype(np.float32), x)
    F = hsolve.factor(a16)
    assert F.solve(b16).dtype == np.float32 and F.solve(b).dtype == np.float64
    assert hsolve.solve(a16, b).dtype == np.float64
    integers = np.rint(A * 10).astype(np.int8)
    assert hsolve.solve(integers, b16.astype(np.float32)).dtype == np.float64  # as numpy.linalg.solve gives
    assert hsolve.solve(A.astype(np.float32), np.ones(12, dtype=bool)).dtype == np.float64


def test_empty_systems():
    """Order 0 and no columns give empty x of numpy's shapes and of the
    type the inputs ask for; an A of order n > 0 is factored all the same,
    so that a degenerate one is refused as with columns (numpy.linalg.solve
    refuses a singular one then too) and an ill-conditioned one warned of."""
    x, report = hsolve.solve(np.zeros((0, 0)), np.zeros(0), report=True)
    assert x.shape == (0,) and x.dtype == np.float64
    _, real = hsolve.solve(np.eye(2), np.ones(2), report=True)
    assert report.keys() == real.keys() and report["order"] == 0 and report["expected_digits"] is None
    assert hsolve.solve(np.zeros((0, 0), np.float32), np.zeros((0, 3), np.float32)).dtype == np.float32
    x, report = hsolve.solve(np.eye(3), np.zeros((3, 0)), report=True, method="blocked")
    assert x.shape == (3, 0) and report["order"] == 3 and report["method"] == "blocked"
    singular = np.array([[1.0, 0, 3], [2, 0, 6], [1, 0, 1]])
    with pytest.raises(hsolve.DegenerateError, match=r"R\(2,2\) = 0"):
        hsolve.solve(singular, np.zeros((3, 0)))
    stack = np.stack([np.eye(3), singular])
    with pytest.raises(hsolve.DegenerateError, match=r"system \(1,\) of the stack: degenerate: R\(2,2\)"):
        hsolve.solve(stack, np.zeros((2, 3, 0)))
    with pytest.warns(hsolve.IllConditionedWarning):
        hsolve.solve(hilbert(12)[0], np.zeros((12, 0)))
    x, reports = hsolve.solve(np.zeros((2, 0, 0)), np.zeros((2, 0, 1)), report=True)
    assert x.shape == (2, 0, 1) and len(reports) == 2

    F = hsolve.factor(np.zeros((0, 0)))
    assert F.order == 0 and not F.degenerate and F.first_zero == 0 and "empty" in repr(F)
    assert F.solve(np.zeros(0)).shape == (0,) and F.solve(np.zeros((0, 4))).shape == (0, 4)
    assert hsolve.factor(np.eye(3)).solve(np.zeros((3, 0))).shape == (3, 0)
    with pytest.raises(hsolve.DegenerateError):
        hsolve.factor(singular).solve(np.zeros((3, 0)))
    with pytest.raises(ValueError):
        F.solve(np.zeros(1))


def test_thread_count_out_of_range():
    """Beyond the library's unsigned count, or below 0: a short ValueError
    that names the range, for every call that takes a count."""
    A, b = np.eye(2), np.ones(2)
    for call in (lambda t: hsolve.solve(A, b, threads=t), lambda t: hsolve.factor(A, threads=t),
                 lambda t: hsolve.factor(A).solve(b, threads=t)):
        for threads in (2**32, 2**64, -1):
            with pytest.raises(ValueError, match=r"^threads must be 0 \(one per core\) to 4294967295, not -?\d+$"):
                call(threads)


@pytest.mark.parametrize("numpy_version, pybind11_version, reads", [
    ("1.24.2", (2, 10), True), ("1.26.4", (2, 6), True), ("2.0.0", (2, 11), False),
    ("2.0.0rc1", (2, 10), False), ("2.0.0", (2, 12), True), ("2.2.1", (3, 0), True),
])
def test_core_refused_where_its_pybind11_cannot_read_numpy_2(numpy_version, pybind11_version, reads):
    """Before 2.12, pybind11 misreads numpy 2's arrays: the package refuses
    to import such a core rather than solve with wrong strides."""
    assert hsolve._core_reads_arrays_of(numpy_version, pybind11_version) == reads
    major, minor = hsolve._core.pybind11_version
    assert isinstance(major, int) and isinstance(minor, int) and (major, minor) >= (2, 6)
