"""NumPy's ufunc and function protocols on ArrayNG, the reductions, dot and
where: what is accepted and refused, values as NumPy gives them on floats,
entries recorded and gradients against central differences."""
import math

import numpy as np
import pytest

import _vorx_ng as vx
from array_support import array_entries, Recorded, central_differences, check_replay, same_floats
from conftest import recording

UNARY = ["negative", "absolute", "fabs", "exp", "exp2", "expm1", "log", "log2", "log10",
         "log1p", "sqrt", "cbrt", "sin", "cos", "tan", "arcsin", "arccos", "arctan", "sinh",
         "cosh", "tanh", "arcsinh", "arccosh", "arctanh", "floor", "ceil", "trunc", "square",
         "reciprocal", "sign", "positive", "conjugate"]
POINTS = [-1.5, -0.5, -0.0, 0.0, 0.25, 0.75, 1.5, 3.0, np.inf, -np.inf, np.nan]


@pytest.mark.parametrize("name", UNARY)
def test_unary_ufuncs_match_numpy(name):
    ufunc = getattr(np, name)
    with np.errstate(all="ignore"):
        got = ufunc(vx.ArrayNG(POINTS))
        want = ufunc(np.array(POINTS))
    assert type(got) is vx.ArrayNG
    if name == "sign":                    # sign of NaN is 0 here
        want = np.where(np.isnan(want), 0.0, want)
    # exp2, log2, log10 are derived (exp(x ln 2), log(x)/ln 10, ...): an ulp
    # or two from NumPy's own routines.
    np.testing.assert_array_max_ulp(np.asarray(got), want, maxulp=2)
    if name not in ("exp2", "log2", "log10", "arctan", "arcsinh", "arccosh", "tan", "cbrt",
                    "expm1", "log1p", "sinh", "cosh", "tanh", "arctanh", "arcsin", "arccos",
                    "exp", "log", "sin", "cos"):
        assert same_floats(got, want)


def test_unary_ufuncs_outside_the_table():
    a = vx.ArrayNG([1.0, 2.0])
    assert vx._dispatch_ufunc("erf", a).tolist()[1].val() == math.erf(2.0)
    assert same_floats(vx._dispatch_ufunc("erfc", a), [math.erfc(1.0), math.erfc(2.0)])
    ndtr = vx._dispatch_ufunc("ndtr", vx.ArrayNG([0.0, 1.0]))
    assert np.asarray(ndtr).tolist() == [0.5, 0.5 * math.erfc(1.0 * -0.7071067811865476)]
    for args in (("no_such", a), ("exp", [1.0]), ("add", a, a, a), ("no_such", a, a),
                 ("exp",)):
        assert vx._dispatch_ufunc(*args) is NotImplemented
    assert same_floats(vx._dispatch_ufunc("add", a, 1.0), [2.0, 3.0])
    with pytest.raises(TypeError):
        np.rint(a)


@pytest.mark.parametrize("name", ["isfinite", "isnan", "isinf"])
def test_classification(name):
    got = getattr(np, name)(vx.ArrayNG(POINTS))
    assert type(got) is vx.BoolArrayNG
    assert np.asarray(got).tolist() == getattr(np, name)(np.array(POINTS)).tolist()


def unary_model(a):
    t = np.exp(a) + np.exp2(a) + np.expm1(a) + np.log(a) + np.log2(a) + np.log10(a)
    t = t + np.log1p(a) + np.sqrt(a) + np.cbrt(a) + np.sin(a) + np.cos(a) + np.tan(a)
    t = t + np.arcsin(a) + np.arccos(a) + np.arctan(a) + np.sinh(a) + np.cosh(a) + np.tanh(a)
    t = t + np.arcsinh(a) + np.arccosh(a + 1.0) + np.arctanh(a) + np.square(a)
    t = t + np.reciprocal(a) + np.sign(a - 0.5) * a + np.fabs(a - 0.5) + np.absolute(-a)
    return np.negative(t) + np.positive(a) + np.conjugate(a) + np.floor(a * 4.0) * a


@pytest.mark.parametrize("trace", [False, True])
def test_unary_gradients_match_central_differences(trace):
    # floor records on the plain path only: its 3 entries cite no line.
    check_replay(unary_model, ([0.2, 0.4, 0.7],), ([0.22, 0.35, 0.65],), trace=trace,
                 untraced=3)


@pytest.mark.parametrize("call, accepted", [
    (lambda a: np.exp(a, out=None), True),
    (lambda a: np.add(a, a, dtype=None), True),
    (lambda a: np.add(a, 1.0, where=None), True),
    (lambda a: np.add.reduce(a, axis=0), True),
    (lambda a: np.add.reduce(a, axis=False), True),
    (lambda a: np.add.reduce(a, keepdims=False), True),
    (lambda a: np.add.reduce(a, initial=None), True),
    (lambda a: np.exp(a, out=np.zeros(2)), False),
    (lambda a: np.add.reduce(a, axis=1), False),
    (lambda a: np.add.reduce(a, keepdims=True), False),
    (lambda a: np.add(a, a, where=np.array([True, False])), False),
    (lambda a: np.add.accumulate(a), False),
    (lambda a: np.add.outer(a, a), False),
    (lambda a: np.add.reduce(a, dtype=np.float32), False),
])
def test_ufunc_keywords_and_methods(call, accepted):
    a = vx.ArrayNG([1.0, 2.0])
    if accepted:
        call(a)
    else:
        with pytest.raises(TypeError):
            call(a)


def test_reductions():
    v = [3.0, -1.0, 2.5, 7.0, 0.5]
    a = vx.ArrayNG(v)
    for got, want in [(np.sum(a), 12.0), (a.sum(), 12.0), (np.add.reduce(a), 12.0),
                      (np.prod(a), -26.25), (np.multiply.reduce(a), -26.25),
                      (np.max(a), 7.0), (np.amax(a), 7.0), (np.maximum.reduce(a), 7.0),
                      (np.fmax.reduce(a), 7.0), (np.min(a), -1.0), (np.amin(a), -1.0),
                      (np.minimum.reduce(a), -1.0), (np.fmin.reduce(a), -1.0),
                      (np.mean(a), 2.4), (a.mean(), 2.4), (np.sum(a, axis=0), 12.0),
                      (np.sum(a, None), 12.0)]:
        assert type(got) is float and got == want
    e = vx.ArrayNG(0)
    assert (np.sum(e), e.sum(), np.prod(e)) == (0.0, 0.0, 1.0)
    for call, text in [(np.max, "min/max of empty ArrayNG"), (np.min, "min/max of empty ArrayNG"),
                       (np.mean, "mean of empty ArrayNG")]:
        with pytest.raises(ValueError, match=f"^{text}$"):
            call(e)
    with pytest.raises(TypeError):
        np.sum(a, 0)                     # a positional axis is refused
    with pytest.raises(TypeError):
        np.sum(a, axis=1)
    for ravel in (np.ravel(a), np.copy(a)):
        assert type(ravel) is vx.ArrayNG and same_floats(ravel, v)


def test_numpy_2_function_names():
    """NumPy 2 dispatches max and min under these names (1.24: amax, amin)."""
    a = vx.ArrayNG([2.0, 5.0, 1.0])

    def named(name):
        def f():
            pass
        f.__name__ = name
        return f

    assert a.__array_function__(named("max"), (), (a,), {}) == 5.0
    assert a.__array_function__(named("min"), (), (a,), {"axis": None}) == 1.0
    assert a.__array_function__(named("max"), (), (a,), {"keepdims": True}) is NotImplemented
    assert a.__array_function__(named("sort"), (), (a,), {}) is NotImplemented
    assert a.__array_function__(named("sum"), (), (), {}) is NotImplemented


def test_reduction_order_and_nan_rules():
    # The pairwise tree: chains of up to 8, halves beyond (9 = 4 + 5).
    v = [1e16, 1.0, -1e16, 1.0, 3.0, 1e-3, 2.0**-30, 7.0, -5.5]
    left = ((1e16 + 1.0) + -1e16) + 1.0
    right = (((3.0 + 1e-3) + 2.0**-30) + 7.0) + -5.5
    assert np.sum(vx.ArrayNG(v)) == left + right
    chain8 = 0.0
    for x in v[:8]:
        chain8 += x
    assert np.sum(vx.ArrayNG(v[:8])) == chain8
    assert math.isnan(np.max(vx.ArrayNG([np.nan, 1.0, 2.0])))
    assert np.max(vx.ArrayNG([1.0, np.nan, 2.0])) == 2.0
    assert np.min(vx.ArrayNG([1.0, np.nan, 0.5])) == 0.5


@pytest.mark.parametrize("body, n, count", [
    (np.sum, 1, 0), (np.sum, 8, 7), (np.sum, 9, 8), (np.sum, 64, 63),
    (lambda a: np.sum(vx.ArrayNG([1.0, 2.0])), 3, 0),
    (np.prod, 5, 4), (np.mean, 9, 9), (np.max, 4, 3 * 3), (np.min, 1, 0),
    (lambda a: np.dot(a, a), 3, 3 + 2), (lambda a: np.dot(a, a), 20, 20 + 19),
    (lambda a: np.matmul(a, a), 3, 5), (lambda a: np.dot(a, np.ones(3)), 3, 5),
    (lambda a: np.dot(np.ones(3), a), 3, 5),
    (lambda a: np.where(a > 1.0, a, -a), 3, 3 + 3 + 3 * 2),
    (lambda a: np.where(True, a, 2.0), 3, 0),
    (lambda a: np.sign(a), 2, 2 * 6),
    (lambda a: np.exp2(a), 2, 4), (lambda a: np.log10(a), 2, 4),
    (lambda a: np.square(a), 2, 2), (lambda a: np.reciprocal(a), 2, 2),
    (lambda a: np.floor(a), 2, 2), (lambda a: vx._dispatch_ufunc("ndtr", a), 2, 6),
    (lambda a: np.concatenate([a, a[1:]]), 3, 0),
])
def test_entries(body, n, count):
    assert array_entries(body, n) == count


def test_sum_of_one_element_shares_its_slot():
    with recording():
        a = vx.ArrayNG([2.5])
        (h,) = a.mark_as_input()
        s = np.sum(a)
        assert type(s) is vx.idouble and s.var_index() == h.index()
    assert np.sum(vx.ArrayNG([2.5])) == 2.5


def test_dot():
    a, b = vx.ArrayNG([1.0, 2.0, 3.0]), vx.ArrayNG([4.0, -5.0, 6.0])
    assert np.dot(a, b) == 12.0 and np.matmul(a, b) == 12.0
    assert np.dot(a, np.array([1.0, 0.5, 0.25])) == 2.75
    assert np.dot(np.array([1, 2, 3]), a) == 14.0
    assert np.dot(vx.ArrayNG(0), vx.ArrayNG(0)) == 0.0
    assert np.dot(vx.ArrayNG(0), np.zeros(0)) == 0.0
    with pytest.raises(ValueError, match=r"^ArrayNG length mismatch \(3 vs 2\)$"):
        np.dot(a, vx.ArrayNG(2))
    with pytest.raises(ValueError, match=r"^ArrayNG length mismatch \(3 vs 2\)$"):
        np.dot(np.zeros(2), a)
    assert vx.ArrayNG([1.0]).__array_function__(np.dot, (), (a, 2.0), {}) is NotImplemented
    with pytest.raises(TypeError):
        np.dot(a, 2.0)


def test_where():
    a = vx.ArrayNG([1.0, 2.0, 3.0])
    cond = a > 1.5
    assert same_floats(np.where(cond, a, -a), [-1.0, 2.0, 3.0])
    assert same_floats(vx.where_arr(cond, 10.0, a), [1.0, 10.0, 10.0])
    assert same_floats(np.where(np.array([True, False, True]), a, 0.0), [1.0, 0.0, 3.0])
    assert same_floats(vx.where_arr(False, a, np.array([7.0, 8.0, 9.0])), [7.0, 8.0, 9.0])
    assert same_floats(vx.where_arr(cond, 1.0, vx.iint(2)), [2.0, 1.0, 1.0])
    assert len(vx.where_arr(vx.BoolArrayNG([]), 1.0, 2.0)) == 0
    assert vx.where_arr(True, 1.0, 2.0) is NotImplemented
    assert vx.where_arr(1, a, a) is NotImplemented
    with pytest.raises(ValueError, match=r"^ArrayNG length mismatch \(3 vs 2\)$"):
        vx.where_arr(cond, a, vx.ArrayNG(2))
    with recording():
        i = vx.iint(3)
        i.mark_as_input()
        with pytest.raises(TypeError, match="^where: an ACTIVE iint branch is not supported"):
            vx.where_arr(cond, a, i)


def test_where_records_selects_only_on_live_conditions():
    with recording() as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        args = a.mark_as_input()
        fixed = vx.ArrayNG([1.0, 2.0, 3.0]) > 1.5      # not LIVE: the branch is copied
        r = np.where(fixed, a, 0.0)
        assert [r[1].var_index(), r[2].var_index()] == [args[1].index(), args[2].index()]
        assert type(r[0]) is float
    assert vx._tape_stats(f)[0] == 0
    with recording() as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        a.mark_as_input()
        s = vx.where_arr(a > 1.5, 5.0, a)
        assert all(type(s[k]) is vx.idouble for k in range(3))
    assert vx._tape_stats(f)[0] == 3 + 3 * 2


def test_concatenate():
    a, b = vx.ArrayNG([1.0, 2.0]), vx.ArrayNG([3.0])
    for joined in (np.concatenate([a, b]), np.concatenate((a, b[0:0], b)), np.hstack([a, b])):
        assert type(joined) is vx.ArrayNG and same_floats(joined, [1.0, 2.0, 3.0])
    with pytest.raises(TypeError):
        np.concatenate([a, np.ones(2)])
    with pytest.raises(TypeError):
        np.concatenate([a, b], axis=1)
    with recording():
        a.mark_as_input()
        joined = np.concatenate([a, a])
        assert joined[3].var_index() == a[1].var_index()


def reductions_model(a, b):
    return np.array([np.sum(a * b), np.prod(a), np.max(a * 2.0 - b), np.min(b), np.mean(a),
                     np.dot(a, b), np.matmul(a, b), np.dot(a, np.array([0.5, 1.5, -1.0, 2.0, 0.25])),
                     np.sum(np.where(a > 1.0, a * b, -b))])


@pytest.mark.parametrize("trace", [False, True])
def test_reduction_gradients_match_central_differences(trace):
    a0 = [0.7, 1.3, 0.4, 2.1, 1.6]
    b0 = [1.1, -0.3, 0.8, 0.2, 1.9]
    rec = Recorded(lambda a, b: vx.ArrayNG([x for x in reductions_model(a, b)]), a0, b0,
                   trace=trace)
    at = ([0.75, 1.25, 0.45, 2.0, 1.65], [1.05, -0.35, 0.85, 0.25, 1.85])
    np.testing.assert_allclose(rec.values(*at), reductions_model(*map(np.array, at)), rtol=1e-14)
    seed = [1.0, 0.5, -1.0, 2.0, 0.25, 1.5, -0.5, 0.75, 1.25]
    got = rec.gradient(*at, seed=seed)
    want = central_differences(reductions_model, at, seed=seed)
    for g, w in zip(got, want):
        np.testing.assert_allclose(g, w, rtol=1e-6, atol=1e-7)
