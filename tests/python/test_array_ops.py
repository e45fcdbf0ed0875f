"""ArrayNG elementwise arithmetic, minimum, maximum, copysign and the
comparisons: operands accepted, values as NumPy gives them on floats, the
entries recorded, and replayed gradients against central differences."""
import ctypes
import ctypes.util
import operator

import numpy as np
import pytest

import _vorx_ng as vx
from array_support import array_entries, check_replay, same_floats
from conftest import recording

X = [-2.5, -0.0, 0.0, 0.5, 3.0, np.inf, -np.inf, np.nan]
Y = [1.5, -1.0, 0.0, -0.0, 2.0, np.nan, 3.0, -np.inf]

BINARY = [
    (operator.add, np.add), (operator.sub, np.subtract), (operator.mul, np.multiply),
    (operator.truediv, np.divide), (operator.pow, np.power),
    (np.arctan2, np.arctan2), (np.minimum, np.minimum), (np.maximum, np.maximum),
    (np.fmin, np.minimum), (np.fmax, np.maximum), (np.copysign, None),
]


LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
for _f in (LIBM.pow, LIBM.atan2):
    _f.restype = ctypes.c_double
    _f.argtypes = [ctypes.c_double, ctypes.c_double]


def reference(name, x, y):
    """The element rule of the kernels where it differs from NumPy's: pow
    and atan2 are the C library's (NumPy's own may differ in the last bit)."""
    x, y = np.broadcast_arrays(np.asarray(x, float), np.asarray(y, float))
    if name in ("pow", "arctan2"):
        f = LIBM.pow if name == "pow" else LIBM.atan2
        return np.array([f(u, v) for u, v in zip(x, y)])
    if name == "copysign":       # the sign test is y >= 0, not the sign bit
        return np.where(y >= 0, np.abs(x), -np.abs(x))
    if name == "minimum":        # y if y < x, else x
        return np.where(y < x, y, x)
    if name == "maximum":
        return np.where(x < y, y, x)
    return None


@pytest.mark.parametrize("op, npop", BINARY)
@pytest.mark.parametrize("left, right", [
    ("array", "array"), ("array", "float"), ("float", "array"), ("array", "ndarray"),
    ("ndarray", "array"), ("array", "int"), ("array", "npscalar"), ("idouble", "array"),
])
def test_values_match_numpy_on_floats(op, npop, left, right):
    make = {
        "array": lambda v: vx.ArrayNG(v), "ndarray": lambda v: np.array(v),
        "float": lambda v: 2.5, "int": lambda v: -3, "npscalar": lambda v: np.float64(0.75),
        "idouble": lambda v: vx.idouble(-1.25),
    }
    plain = {"array": np.array, "ndarray": np.array, "float": lambda v: 2.5,
             "int": lambda v: -3.0, "npscalar": lambda v: 0.75, "idouble": lambda v: -1.25}
    with np.errstate(all="ignore"):
        got = op(make[left](X), make[right](Y))
        name = getattr(op, "__name__", "")
        name = {"fmin": "minimum", "fmax": "maximum"}.get(name, name)
        want = reference(name, plain[left](X), plain[right](Y))
        if want is None:
            want = npop(plain[left](X), plain[right](Y))
        if name in ("pow", "arctan2"):     # ... and within an ulp of NumPy's own
            np.testing.assert_array_max_ulp(np.asarray(got), npop(plain[left](X), plain[right](Y)),
                                            maxulp=1)
    assert type(got) is vx.ArrayNG
    assert same_floats(got, want)


@pytest.mark.parametrize("left, right, text", [
    (vx.ArrayNG(0), vx.ArrayNG(1), "(0 vs 1)"),
    (vx.ArrayNG(2), np.zeros(3), "(2 vs 3)"),
    (np.zeros(3), vx.ArrayNG(2), "(3 vs 2)"),
])
def test_length_mismatch(left, right, text):
    for op in (operator.add, operator.pow, np.maximum, np.copysign, operator.lt):
        with pytest.raises(ValueError, match=r"^ArrayNG length mismatch \(%s\)$" % text[1:-1]):
            op(left, right)


def test_empty_operands_give_empty_arrays():
    e = vx.ArrayNG(0)
    for r in (e + e, e * 2.0, 2.0 - e, e + np.zeros(0), e ** 2, -e, abs(e), np.minimum(e, e),
              np.copysign(e, 1.0)):
        assert type(r) is vx.ArrayNG and len(r) == 0
    assert type(e < e) is vx.BoolArrayNG and len(e < e) == 0


class Sub(vx.idouble):
    pass


@pytest.mark.parametrize("other", [None, "x", [1.0, 2.0], 10**400, vx.ibool(True), Sub(1.0),
                                   np.zeros((2, 2)), vx.BoolArrayNG([True, False])])
def test_operands_not_accepted(other):
    a = vx.ArrayNG([1.0, 2.0])
    for op in (operator.add, operator.mul, operator.truediv, operator.lt):
        with pytest.raises(TypeError):
            op(a, other)
    assert (a == None) is False and (a != None) is True     # noqa: E711, identity fallback


def test_power_with_modulus_is_refused():
    with pytest.raises(TypeError):
        pow(vx.ArrayNG([2.0]), 2, 5)


def test_bools_and_passive_iints_are_constants():
    a = vx.ArrayNG([1.0, 2.0])
    assert same_floats(a + True, [2.0, 3.0])
    assert same_floats(a * vx.iint(3), [3.0, 6.0])
    assert same_floats(a + np.array([1, 2], dtype=np.int64), [2.0, 4.0])
    assert same_floats(a - np.array(0.5), [0.5, 1.5])


@pytest.mark.parametrize("body, count", [
    (lambda a: a + 1.0, 3), (lambda a: 2.0 - a, 3), (lambda a: a * a, 3),
    (lambda a: a / 0.0, 3), (lambda a: -a, 3), (lambda a: abs(a), 3), (lambda a: +a, 0),
    (lambda a: a ** 0, 0), (lambda a: a ** 1, 0), (lambda a: a ** 2.0, 3),
    (lambda a: a ** -2, 6), (lambda a: a ** 16, 45), (lambda a: a ** -16, 48),
    (lambda a: a ** 17, 3), (lambda a: a ** 0.5, 3), (lambda a: a ** np.nan, 3),
    (lambda a: a ** np.inf, 3), (lambda a: 2.0 ** a, 3), (lambda a: a ** a, 3),
    (lambda a: a ** np.array([2.0, 0.5, 1.0]), 2),     # product, pow, shared slot
    (lambda a: a + np.ones(3), 3), (lambda a: np.arctan2(a, 1.0), 3),
    (lambda a: np.maximum(a, 1.0), 3), (lambda a: np.minimum(a, a), 3),
    (lambda a: np.copysign(a, 3.0), 3), (lambda a: np.copysign(a, -3.0), 6),
    (lambda a: np.copysign(2.0, a), 9),               # comparison, select (2 entries) (lambda a: a < 1.0, 3), (lambda a: 2.0 < a, 3),
    (lambda a: a == a, 3), (lambda a: vx.ArrayNG([1.0, 2.0, 3.0]) * 2.0, 0),
    (lambda a: a + vx.iint(2), 3),
])
def test_entries_per_operation(body, count):
    assert array_entries(body) == count


def test_active_iint_converts_once_per_call():
    with recording() as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        a.mark_as_input()
        i = vx.iint(2)
        i.mark_as_input()
        r = a + i
        assert [x.val() for x in r.tolist()] == [3.0, 4.0, 5.0]
    assert vx._tape_stats(f)[0] == 1 + 3


def test_power_chains_share_and_stay_passive():
    with recording():
        a = vx.ArrayNG([1.5, -2.0])
        args = a.mark_as_input()
        zero = a ** 0
        assert not zero.is_active() and [zero[0], zero[1]] == [1.0, 1.0]
        one = a ** 1
        assert [one[i].var_index() for i in range(2)] == [h.index() for h in args]
        # The chain's value is the product in order, not pow().
        assert same_floats(a ** 3, [1.5 * 1.5 * 1.5, -8.0])


def test_signs_and_special_values():
    a = vx.ArrayNG([0.0, -0.0, 2.0])
    assert same_floats(-a, [-0.0, 0.0, -2.0]) and same_floats(abs(-a), [0.0, 0.0, 2.0])
    with np.errstate(all="ignore"):
        assert same_floats(a / 0.0, np.array([0.0, -0.0, 2.0]) / 0.0)
    m = np.minimum(vx.ArrayNG([np.nan, 1.0]), vx.ArrayNG([0.0, np.nan]))
    assert same_floats(m, [np.nan, 1.0])
    assert same_floats(np.maximum(vx.ArrayNG([np.nan, 1.0]), np.array([0.0, np.nan])), [np.nan, 1.0])
    b = vx.ArrayNG([-1.5, 2.0])
    assert same_floats(np.copysign(b, -0.0), [1.5, 2.0])
    assert same_floats(np.copysign(b, np.nan), [-1.5, -2.0])


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.eq, operator.ne,
                                operator.gt, operator.ge])
def test_comparisons(op):
    x, y = np.array(X), np.array(Y)
    got = op(vx.ArrayNG(X), vx.ArrayNG(Y))
    assert type(got) is vx.BoolArrayNG and np.asarray(got).tolist() == op(x, y).tolist()
    assert np.asarray(op(vx.ArrayNG(X), 0.0)).tolist() == op(x, 0.0).tolist()
    assert np.asarray(op(0.0, vx.ArrayNG(X))).tolist() == op(0.0, x).tolist()
    assert np.asarray(op(vx.ArrayNG(X), y)).tolist() == op(x, y).tolist()


def test_comparison_results_follow_the_tape():
    with recording():
        a = vx.ArrayNG([1.0, np.nan, 3.0])
        a.mark_as_input()
        c = a > 2.0
        assert [type(c[i]) for i in range(3)] == [vx.ibool] * 3
        assert [c[i].val() for i in range(3)] == [False, False, True]
        assert [x.val() for x in (a == a).tolist()] == [True, False, True]
        passive = vx.ArrayNG([1.0, 2.0]) < 1.5
        assert [passive[0], passive[1]] == [True, False]
    outside = vx.ArrayNG([1.0, 2.0]) < 1.5
    assert [outside[0], outside[1]] == [True, False]


def model(a, b):
    """Every two-operand kernel and the unary operators, in NumPy style."""
    t = (a * b + 2.0 - a / (b + 3.0)) ** 2 + (1.5 - b) ** 3 * 0.25 + a ** -1 + a ** 2.5
    t = t + 2.0 ** a + a ** b + np.arctan2(a, b) + np.arctan2(b, 0.5) + np.arctan2(1.0, a)
    t = t + np.maximum(a, b) * np.minimum(a, 1.0) + np.fmax(0.7, b) - np.fmin(b, a)
    t = t + np.copysign(a, b - 2.0) + np.copysign(1.5, b - 2.0) + np.copysign(a, -1.0)
    return -abs(t) + np.array([0.25, 0.5, 0.75]) * a


@pytest.mark.parametrize("trace", [False, True])
def test_gradients_match_central_differences(trace):
    a0, b0 = [0.6, 1.2, 0.9], [2.4, 1.7, 2.9]
    # Record at one point, replay at another on the same branches.
    check_replay(model, (a0, b0), ([0.65, 1.1, 0.95], [2.5, 1.6, 2.8]), trace=trace)


def test_traced_recording_cites_every_entry():
    with recording(trace=True) as f:
        a = vx.ArrayNG([1.0, 2.0])
        a.mark_as_input()
        r = np.maximum(a * 2.0, 3.0) < a ** 3
        assert len(r) == 2
    report = f.trace_report(source=False)
    n = vx._tape_stats(f)[0]
    assert n == 2 + 2 + 2 * 2 + 2
    assert f"entries with source attribution | {n} / {n}" in report
