"""external_function: a Python callback block with its own forward and
adjoint, replayed on the caller's thread and on evaluate_core's workers."""
import array
import collections
import decimal
import itertools
import math
import re
import sys
import threading
import time
import types

import numpy as np
import pytest

import _vorx_ng as vx
from blocktree import block_paths
from conftest import recording


def square_kernel(calls=None):
    """y = ext(x)[0] * 2 with ext(x) = [x**2] and its Jacobian [[2x]]."""
    calls = calls if calls is not None else {"f": 0, "df": 0}

    def f(v):
        calls["f"] += 1
        return [v[0] ** 2]

    def df(v):
        calls["df"] += 1
        return [[2 * v[0]]]

    with recording() as k:
        x = vx.idouble(3.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, df, "square")
        r = (u * 2).mark_as_output()
    return k, a, r, calls


@pytest.mark.parametrize("inputs, name, error, message", [
    # inputs (x the marked input), the block's name, the error's type and
    # its text
    (lambda x: [x, "two"], "ext", TypeError,
     "external_function 'ext': input 1 is str, not a number"),
    (lambda x: [None, x], "ext", TypeError,
     "external_function 'ext': input 0 is NoneType, not a number"),
    (lambda x: [x, [1.0]], "ext", TypeError,
     "external_function 'ext': input 1 is list, not a number"),
    (lambda x: [x, 2 + 0j], "ext", TypeError,
     "external_function 'ext': input 1 is complex, not a number"),
    (lambda x: [x, 10 ** 400], "ext", ValueError,
     "external_function 'ext': input 1 is int, beyond the range of a double"),
    # A refused call is no block, so it has no path: its name is what it
    # says although a block of that name is recorded already.
    (lambda x: [x, x, "two"], None, TypeError,
     "external_function 'py_ext_func': input 2 is str, not a number"),
], ids=["str", "none", "list", "complex", "huge-int", "default-name"])
def test_outside_a_recording_and_non_numeric_inputs_are_refused(inputs, name, error, message):
    with pytest.raises(RuntimeError, match="external_function requires an active recording"):
        vx.external_function([1.0], lambda v: v, lambda v: [[1.0]])
    with recording() as k:
        x = vx.idouble(2.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], lambda v: [v[0] + 1], lambda v: [[1.0]])
        with pytest.raises(error) as info:
            vx.external_function(inputs(x), good_f, good_df, *([name] if name else []))
        assert str(info.value) == message
        r = (x * 3 + u).mark_as_output()  # the recording goes on
    ws = k.create_workspace()
    ws.set_val(a, 5.0)
    ws.forward()
    assert ws.val(r) == 21.0
    assert block_paths(k) == ["top", "top/py_ext_func"]


def test_replay_calls_f_and_the_jacobian_and_records_one_block():
    k, a, r, calls = square_kernel()
    assert calls == {"f": 1, "df": 0}  # f once at record time, df never
    assert block_paths(k) == ["top", "top/square"]
    ws = k.create_workspace()
    ws.set_val(a, 3.0)
    ws.forward()
    assert ws.val(r) == 18.0
    ws.set_diff(r, 1.0)
    ws.reverse()
    assert ws.diff(a) == 12.0
    assert calls == {"f": 2, "df": 1}
    # A second sweep starts the input adjoint from zero again.
    ws.set_diff(r, 1.0)
    ws.reverse()
    assert ws.diff(a) == 12.0


def model(a, b):
    """The plain function the block and the tape around it compute."""
    u, v = a * b, math.sin(a) + b * b
    return u * v + u


def test_gradient_of_the_whole_tape_matches_central_differences():
    with recording() as k:
        a, b = vx.idouble(0.7), vx.idouble(-1.3)
        ha, hb = a.mark_as_input(), b.mark_as_input()
        u, v = vx.external_function(
            [a, b],
            lambda x: [x[0] * x[1], math.sin(x[0]) + x[1] * x[1]],
            lambda x: [[x[1], x[0]], [math.cos(x[0]), 2 * x[1]]])
        r = (u * v + u).mark_as_output()
    ws = k.create_workspace()
    h = 1e-6
    for pa, pb in [(0.7, -1.3), (2.0, 0.5), (-1.1, 3.0)]:
        ws.set_val(ha, pa)
        ws.set_val(hb, pb)
        ws.forward()
        assert ws.val(r) == pytest.approx(model(pa, pb), rel=1e-15)
        ws.set_diff(r, 1.0)
        ws.reverse()
        ga = (model(pa + h, pb) - model(pa - h, pb)) / (2 * h)
        gb = (model(pa, pb + h) - model(pa, pb - h)) / (2 * h)
        assert ws.diff(ha) == pytest.approx(ga, rel=1e-7)
        assert ws.diff(hb) == pytest.approx(gb, rel=1e-7)


def test_result_lengths_at_replay_and_unseeded_outputs():
    out = {"n": 2}
    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        p, q = vx.external_function(
            [x], lambda v: [10 * v[0], 20 * v[0], 30 * v[0]][:out["n"]],
            lambda v: [[5.0], [7.0]])
        rp = (p + 0).mark_as_output()
        rq = (q + 0).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(a, 2.0)
    ws.forward()
    assert (ws.val(rp), ws.val(rq)) == (20.0, 40.0)
    out["n"] = 3  # a surplus value is ignored
    ws.set_val(a, 3.0)
    ws.forward()
    assert (ws.val(rp), ws.val(rq)) == (30.0, 60.0)
    out["n"] = 1  # a missing value is the replay's error
    ws.set_val(a, 4.0)
    with pytest.raises(ValueError, match="f returned 1 value at replay, the block has 2 outputs"):
        ws.forward()
    out["n"] = 2
    ws.forward()
    assert (ws.val(rp), ws.val(rq)) == (40.0, 80.0)
    # Only p is seeded: q's row contributes nothing although it is non-zero.
    ws.set_diff(rp, 1.0)
    ws.reverse()
    assert ws.diff(a) == 5.0


def sum_product(x, y):
    """x + y + 2xy, the tape around the block with outputs [x + y, xy]."""
    return x + y + 2 * x * y, (1 + 2 * y, 1 + 2 * x)


# sum_product's values and partials are exact in binary at these points,
# and no two points share a value or a partial: a stale one cannot pass.
POINTS = [(3.0, 4.0), (1.5, -2.0), (-0.5, 0.25), (2.0, 2.0)]


def good_f(v):
    return [v[0] + v[1], v[0] * v[1]]


def good_df(v):
    return [[1.0, 1.0], [v[1], v[0]]]


def sum_product_kernel(f=good_f, df=good_df):
    """r = u + 2v with [u, v] = ext([x, y]), recorded at (3, 4) with f and
    df; the callbacks are swapped through the dict returned (the block
    records two outputs and two inputs)."""
    cb = {"f": f, "df": df}
    with recording() as k:
        x, y = vx.idouble(3.0), vx.idouble(4.0)
        a, b = x.mark_as_input(), y.mark_as_input()
        u, v = vx.external_function([x, y], lambda v: cb["f"](v), lambda v: cb["df"](v), "ext")
        r = (u + 2 * v).mark_as_output()
    return k, a, b, r, cb


def replay(threads, k, ws, a, b, r):
    """[(value, (d/dx, d/dy))] at every point, on the workspace (threads
    None: one forward and reverse per point) or through evaluate_core."""
    if threads is None:
        out = []
        for x, y in POINTS:
            ws.set_val(a, x)
            ws.set_val(b, y)
            ws.forward()
            ws.set_diff(r, 1.0)
            ws.reverse()
            out.append((ws.val(r), (ws.diff(a), ws.diff(b))))
        return out
    xs, ys = (np.array(c) for c in zip(*POINTS))
    values, derivs = vx.evaluate_core(k, {r: [a, b]}, {a: xs, b: ys}, threads)
    return [(values[r][i], (derivs[r][a][i], derivs[r][b][i])) for i in range(len(POINTS))]


class Iterated(list):
    """A list whose iteration, not what it stores, gives its values."""

    def __init__(self, values):
        super().__init__([99.0] * len(values))
        self.values = list(values)

    def __iter__(self):
        return iter(self.values)


SumProductRows = collections.namedtuple("SumProductRows", "d_sum d_product")


WELL_FORMED = [
    # id, f, df: each gives sum_product's values and partials exactly, at
    # record time (f; but for the surplus ones, which would record three
    # outputs) and at every replay.
    ("lists", good_f, good_df),
    ("tuples", lambda v: tuple(good_f(v)), lambda v: tuple(map(tuple, good_df(v)))),
    ("numpy", lambda v: np.array(good_f(v)), lambda v: np.array(good_df(v))),
    ("numpy-float32-int64", lambda v: np.array(good_f(v), dtype=np.float32),
     lambda v: [np.array([1, 1], dtype=np.int64), np.array([v[1], v[0]], dtype=np.float32)]),
    ("numpy-bool-float16", lambda v: np.array(good_f(v), dtype=np.float16),
     lambda v: [np.array([True, True]), np.array([v[1], v[0]], dtype=np.float16)]),
    ("numpy-object", lambda v: np.array(good_f(v), dtype=object),
     lambda v: np.array([[1, np.float32(1.0)], [v[1], np.array(v[0])]], dtype=object)),
    ("numpy-fortran", lambda v: np.array(good_f(v)),
     lambda v: np.asfortranarray(np.array(good_df(v)))),
    ("numpy-transposed", lambda v: np.array(good_f(v)),
     lambda v: np.array([[1.0, v[1]], [1.0, v[0]]]).T),
    ("numpy-strided", lambda v: np.array([good_f(v)[0], 9.0, good_f(v)[1]])[::2],
     lambda v: np.kron(np.array(good_df(v)), np.ones((2, 2)))[::2, ::2]),
    ("scalars", lambda v: [np.float64(v[0] + v[1]), np.float32(v[0] * v[1])],
     lambda v: [[1, True], [np.float16(v[1]), np.int32(1) * v[0]]]),
    ("0-d-arrays", lambda v: [np.array(v[0] + v[1]), np.array(v[0] * v[1], dtype=object)],
     lambda v: [[np.array(1.0), np.array(True)],
                [np.array(v[1], dtype=object), np.array(v[0], dtype=np.float32)]]),
    ("subclasses", lambda v: Iterated(good_f(v)),
     lambda v: SumProductRows(*[Iterated(row) for row in good_df(v)])),
    ("iterables", lambda v: (t for t in good_f(v)),
     lambda v: (array.array("d", row) for row in good_df(v))),
    ("surplus", lambda v: [v[0] + v[1], v[0] * v[1], 99.0],
     lambda v: [[1.0, 1.0, 5.0], [v[1], v[0], 5.0], [7.0, 7.0, 7.0]]),
    ("numpy-surplus", lambda v: np.array([v[0] + v[1], v[0] * v[1], 99.0]),
     lambda v: np.array([[1.0, 1.0, 5.0], [v[1], v[0], 5.0], [7.0, 7.0, 7.0]])),
]


@pytest.mark.parametrize("threads", [None, 1, 4], ids=["workspace", "evaluate-1", "evaluate-4"])
@pytest.mark.parametrize("f, df", [s[1:] for s in WELL_FORMED], ids=[s[0] for s in WELL_FORMED])
def test_the_shapes_the_callbacks_may_return(threads, f, df):
    surplus = len(list(f([3.0, 4.0]))) > 2
    k, a, b, r, cb = sum_product_kernel(*(() if surplus else (f, df)))
    cb.update(f=f, df=df)
    ws = k.create_workspace()
    assert replay(threads, k, ws, a, b, r) == [sum_product(x, y) for x, y in POINTS]


def holding_itself():
    """A 0-d object array whose element is the array itself."""
    a = np.empty((), dtype=object)
    a[()] = a
    return a


def bad_at_second_point(bad, good):
    """A callback that returns bad(v) at POINTS[1] and good(v) elsewhere:
    one bad scenario among evaluate_core's four."""
    return lambda v: bad(v) if tuple(v) == POINTS[1] else good(v)


BAD = [
    # id, which callback, what it returns, the error's type and its text
    # after "external_function 'ext': "
    ("f-short", "f", lambda v: [v[0] + v[1]], ValueError,
     "f returned 1 value at replay, the block has 2 outputs"),
    ("f-empty", "f", lambda v: [], ValueError,
     "f returned 0 values at replay, the block has 2 outputs"),
    ("f-numpy-short", "f", lambda v: np.array([v[0] + v[1]]), ValueError,
     "f returned 1 value at replay, the block has 2 outputs"),
    ("f-dict", "f", lambda v: {0: v[0] + v[1], 1: v[0] * v[1]}, TypeError,
     "f returned dict, not a sequence of numbers"),
    ("f-mapping", "f", lambda v: types.MappingProxyType({0: v[0] + v[1], 1: v[0] * v[1]}),
     TypeError, "f returned mappingproxy, not a sequence of numbers"),
    ("f-set", "f", lambda v: {v[0] + v[1], v[0] * v[1]}, TypeError,
     "f returned set, not a sequence of numbers"),
    ("f-dict-keys", "f", lambda v: {v[0] + v[1]: 0, v[0] * v[1]: 0}.keys(), TypeError,
     "f returned dict_keys, not a sequence of numbers"),
    ("f-str", "f", lambda v: "12", TypeError, "f returned str, not a sequence of numbers"),
    ("f-bytes", "f", lambda v: b"ab", TypeError, "f returned bytes, not a sequence of numbers"),
    ("f-bytearray", "f", lambda v: bytearray(b"ab"), TypeError,
     "f returned bytearray, not a sequence of numbers"),
    ("f-none", "f", lambda v: None, TypeError, "f returned NoneType, not a sequence of numbers"),
    ("f-number", "f", lambda v: v[0] + v[1], TypeError,
     "f returned float, not a sequence of numbers (one per output: [y] for one output)"),
    ("f-0d-array", "f", lambda v: np.array(v[0]), TypeError,
     "f returned ndarray, not a sequence of numbers (a 0-d array)"),
    ("f-none-item", "f", lambda v: [v[0] + v[1], None], TypeError,
     "f's value 1 is NoneType, not a number"),
    ("f-str-item", "f", lambda v: [v[0] + v[1], "1.5"], TypeError,
     "f's value 1 is str, not a number"),
    ("f-list-item", "f", lambda v: [v[0] + v[1], [v[0] * v[1]]], TypeError,
     "f's value 1 is list, not a number"),
    ("f-column-array", "f", lambda v: np.array([[v[0] + v[1]], [v[0] * v[1]]]), TypeError,
     "f's value 0 is list, not a number"),
    ("f-complex-item", "f", lambda v: [v[0] + v[1], v[0] * v[1] + 0j], TypeError,
     "f's value 1 is complex, not a number"),
    ("f-numpy-complex64-item", "f", lambda v: [v[0] + v[1], np.complex64(v[0] * v[1])],
     TypeError, "f's value 1 is complex64, not a number"),
    ("f-numpy-complex", "f", lambda v: np.array(good_f(v), dtype=complex), TypeError,
     "f returned ndarray of dtype complex128, not a sequence of numbers"),
    ("f-huge-int", "f", lambda v: [v[0] + v[1], 10 ** 400], ValueError,
     "f's value 1 is int, beyond the range of a double"),
    ("f-0d-str-item", "f", lambda v: [v[0] + v[1], np.array("2.5")], TypeError,
     "f's value 1 is ndarray, not a number (a 0-d array of dtype <U3)"),
    ("f-0d-bytes-item", "f", lambda v: [v[0] + v[1], np.array(b"2.5")], TypeError,
     "f's value 1 is ndarray, not a number (a 0-d array of dtype |S3)"),
    ("f-0d-object-str-item", "f", lambda v: [v[0] + v[1], np.array("2.5", dtype=object)],
     TypeError, "f's value 1 is str, not a number"),
    ("f-0d-object-self-item", "f", lambda v: [v[0] + v[1], holding_itself()], TypeError,
     "f's value 1 is ndarray, not a number (a 0-d array of dtype object)"),
    ("f-datetime-item", "f", lambda v: [v[0] + v[1], np.datetime64("2020-01-01")], TypeError,
     "f's value 1 is datetime64, not a number"),
    ("f-timedelta-item", "f", lambda v: [v[0] + v[1], np.timedelta64(3, "s")], TypeError,
     "f's value 1 is timedelta64, not a number"),
    ("f-1-element-array-item", "f", lambda v: [v[0] + v[1], np.array([v[0] * v[1]])], TypeError,
     "f's value 1 is ndarray, not a number"),
    ("df-one-row", "df", lambda v: [[1.0, 1.0]], ValueError,
     "df returned 1 row at replay, the block has 2 outputs"),
    ("df-no-rows", "df", lambda v: [], ValueError,
     "df returned 0 rows at replay, the block has 2 outputs"),
    ("df-empty-rows", "df", lambda v: [[], []], ValueError,
     "df's row 0 has 0 entries at replay, the block has 2 inputs"),
    ("df-short-row", "df", lambda v: [[1.0, 1.0], [v[1]]], ValueError,
     "df's row 1 has 1 entry at replay, the block has 2 inputs"),
    ("df-numpy-one-row", "df", lambda v: np.array([[1.0, 1.0]]), ValueError,
     "df returned 1 row at replay, the block has 2 outputs"),
    ("df-numpy-short-rows", "df", lambda v: np.array([[1.0], [v[1]]]), ValueError,
     "df's row 0 has 1 entry at replay, the block has 2 inputs"),
    ("df-dict", "df", lambda v: {0: [1.0, 1.0], 1: [v[1], v[0]]}, TypeError,
     "df returned dict, not a sequence of rows"),
    ("df-none", "df", lambda v: None, TypeError, "df returned NoneType, not a sequence of rows"),
    ("df-none-row", "df", lambda v: [[1.0, 1.0], None], TypeError,
     "df's row 1 is NoneType, not a sequence of numbers"),
    ("df-str-row", "df", lambda v: [[1.0, 1.0], "ab"], TypeError,
     "df's row 1 is str, not a sequence of numbers"),
    ("df-set-row", "df", lambda v: [[1.0, 1.0], {v[1], v[0]}], TypeError,
     "df's row 1 is set, not a sequence of numbers"),
    ("df-none-entry", "df", lambda v: [[1.0, 1.0], [None, v[0]]], TypeError,
     "df's row 1 entry 0 is NoneType, not a number"),
    ("df-complex-entry", "df", lambda v: [[1.0, 1.0], [v[1], 1j]], TypeError,
     "df's row 1 entry 1 is complex, not a number"),
    ("df-flat", "df", lambda v: [1.0, 1.0], TypeError,
     "df's row 0 is float, a number, not a row: df returns one row per output, each with one "
     "partial per input, also for a block of one output ([[d/dx0, d/dx1, ...]])"),
]


@pytest.mark.parametrize("threads", [None, 1, 4], ids=["workspace", "evaluate-1", "evaluate-4"])
@pytest.mark.parametrize("fn, bad, error, message", [s[1:] for s in BAD], ids=[s[0] for s in BAD])
def test_a_bad_result_at_replay_is_an_error_naming_the_block(threads, fn, bad, error, message):
    k, a, b, r, cb = sum_product_kernel()
    cb[fn] = bad_at_second_point(bad, cb[fn])
    ws = k.create_workspace()
    with pytest.raises(error) as info:
        replay(threads, k, ws, a, b, r)
    assert str(info.value) == "external_function 'ext': " + message
    if threads is None:
        # The first point replayed well; the second wrote none of the
        # block's outputs (u and v as at (3, 4)) or none of its partials.
        if fn == "f":
            assert ws.val(r) == 31.0
        else:
            assert ws.val(r) == sum_product(*POINTS[1])[0]
            assert (ws.diff(a), ws.diff(b)) == (0.0, 0.0)
    # Nothing stays parked, and the same workspace and kernel replay well
    # once the callbacks return good results again.
    cb.update(f=good_f, df=good_df)
    assert replay(threads, k, ws, a, b, r) == [sum_product(x, y) for x, y in POINTS]


class ShrinksItsList:
    """An item whose conversion empties the list that holds it."""

    def __init__(self, holder):
        self.holder = holder

    def __float__(self):
        self.holder.clear()
        return 1.0


class Raises:
    """An item, or a result, whose own protocol raises `error`."""

    def __init__(self, error, protocol):
        self.error, self.protocol = error, protocol

    def __float__(self):
        if self.protocol == "__float__":
            raise self.error
        return 1.0

    def __len__(self):
        if self.protocol == "__len__":
            raise self.error
        raise TypeError("no length")

    def __iter__(self):
        if self.protocol == "__iter__":
            raise self.error
        return iter([1.0, 2.0])


class OverflowsItself(int):
    """An int of a small value whose own __float__ overflows."""

    def __float__(self):
        raise OverflowError("mine")


def kept_list(items):
    """A callback that returns the same list object every call, filled
    with items(list) (which may refer to the list itself)."""
    kept = []

    def callback(v):
        kept[:] = items(kept)
        return kept
    return callback


@pytest.mark.parametrize("fn, bad, error, text, note", [
    # An exception that reading the result raises itself stays what it is,
    # with a note naming the block and the place.
    ("f", lambda v: [decimal.Decimal("sNaN"), 1.0], ValueError,
     "cannot convert signaling NaN to float", "raised while reading f's value 0"),
    ("f", lambda v: (1.0 / t for t in (1.0, 0.0)), ZeroDivisionError, "float division by zero",
     "raised while reading f's result"),
    ("df", lambda v: [[1.0, 1.0], (1.0 / t for t in (1.0, 0.0))], ZeroDivisionError,
     "float division by zero", "raised while reading df's row 1"),
    # What an item's own __float__ or __len__, or a result's own __iter__,
    # raises stays, though it be a TypeError.
    ("f", lambda v: [Raises(TypeError("mine"), "__float__"), 1.0], TypeError, "mine",
     "raised while reading f's value 0"),
    ("f", lambda v: [1.0, Raises(RuntimeError("no len"), "__len__")], RuntimeError, "no len",
     "raised while reading f's value 1"),
    ("f", lambda v: [OverflowsItself(3), 1.0], OverflowError, "mine",
     "raised while reading f's value 0"),
    ("f", lambda v: Raises(TypeError("no iter"), "__iter__"), TypeError, "no iter",
     "raised while reading f's result"),
    ("df", lambda v: [[1.0, 1.0], Raises(TypeError("no iter"), "__iter__")], TypeError, "no iter",
     "raised while reading df's row 1"),
    # A list that the callback keeps and that its items empty while they
    # convert is an error, not a read of freed items.
    ("f", kept_list(lambda kept: [ShrinksItsList(kept), 2.0]), RuntimeError,
     "external_function 'ext': f's result changed while it was read", None),
    ("df", kept_list(lambda kept: [[ShrinksItsList(kept), 1.0], [4.0, 3.0]]), RuntimeError,
     "external_function 'ext': df's result changed while it was read", None),
], ids=["f-decimal-snan", "f-generator-raises", "df-row-generator-raises", "f-float-raises",
        "f-len-raises", "f-int-float-overflows", "f-iter-raises", "df-row-iter-raises", "f-list-shrinks", "df-rows-shrink"])
def test_what_reading_a_result_raises_itself(fn, bad, error, text, note):
    k, a, b, r, cb = sum_product_kernel()
    ws = k.create_workspace()
    ws.set_val(a, 3.0)
    ws.set_val(b, 4.0)
    ws.forward()
    cb[fn] = bad
    ws.set_diff(r, 1.0)
    with pytest.raises(error) as info:
        ws.forward() if fn == "f" else ws.reverse()
    assert str(info.value) == text
    assert getattr(info.value, "__notes__", None) == (
        None if note is None else ["external_function 'ext': " + note])
    if fn == "f":  # at record time alike, and no block is left
        with recording() as k2:
            x = vx.idouble(3.0)
            x.mark_as_input()
            with pytest.raises(error) as info:
                vx.external_function([x, x], bad, good_df, "ext")
            assert str(info.value) == text
        assert [blk["path"] for blk in k2.blocks()] == ["top"]


def two_block_kernel(names):
    """sum_product_kernel's tape with one more block before the block
    "ext": r = u + 2v + w with w = first([x, y]) = 0, the blocks named
    names[0] (first) and names[1] (ext, whose callbacks are swapped through
    the dict returned)."""
    cb = {"f": good_f, "df": good_df}
    with recording() as k:
        x, y = vx.idouble(3.0), vx.idouble(4.0)
        a, b = x.mark_as_input(), y.mark_as_input()
        (w,) = vx.external_function([x, y], lambda v: [0.0], lambda v: [[0.0, 0.0]], names[0])
        u, v = vx.external_function([x, y], lambda v: cb["f"](v), lambda v: cb["df"](v), names[1])
        r = (u + 2 * v + w).mark_as_output()
    return k, a, b, r, cb


def raising_again(error, protocol):
    """A callback whose result holds an item (f's value 0, or df's row 1)
    that raises the one exception instance `error` at every replay."""
    if protocol == "__float__":
        return lambda v: [Raises(error, protocol), v[0] * v[1]]
    return lambda v: [[1.0, 1.0], Raises(error, protocol)]


def dates(unit):
    return lambda v: np.array(["2020-01-01", "2021-06-30"], dtype="datetime64[%s]" % unit)


def spans(unit):
    return lambda v: np.array([3, 4], dtype="timedelta64[%s]" % unit)


UNIQUE, DEFAULT, SHARED = ("first", "ext"), ("py_ext_func",) * 2, ("ext", "ext")

MESSAGES = [
    # id, the blocks' names, which callback of the block "ext", what it
    # returns, the error's type, its text and the note it carries (None:
    # no note)
    #
    # A NumPy array of another dtype than bool, integer, floating or object
    # is refused before it is converted: tolist() would give a date's or a
    # time span's raw count as a number.
    *[("f-datetime64-" + u, UNIQUE, "f", dates(u), TypeError,
       "external_function 'ext': f returned ndarray of dtype datetime64[%s], not a sequence of "
       "numbers" % u, None) for u in ["ns", "us", "s", "D", "M", "Y"]],
    *[("f-timedelta64-" + u, UNIQUE, "f", spans(u), TypeError,
       "external_function 'ext': f returned ndarray of dtype timedelta64[%s], not a sequence of "
       "numbers" % u, None) for u in ["ns", "ms", "h", "W"]],
    ("f-timedelta64-generic", UNIQUE, "f", lambda v: np.array([3, 4], dtype="timedelta64"),
     TypeError, "external_function 'ext': f returned ndarray of dtype timedelta64, not a sequence "
     "of numbers", None),
    ("f-str", UNIQUE, "f", lambda v: np.array(["7.0", "12"]), TypeError,
     "external_function 'ext': f returned ndarray of dtype <U3, not a sequence of numbers", None),
    ("f-bytes", UNIQUE, "f", lambda v: np.array([b"7.0", b"12"]), TypeError,
     "external_function 'ext': f returned ndarray of dtype |S3, not a sequence of numbers", None),
    ("f-complex64", UNIQUE, "f", lambda v: np.array(good_f(v), dtype=np.complex64), TypeError,
     "external_function 'ext': f returned ndarray of dtype complex64, not a sequence of numbers",
     None),
    ("f-structured", UNIQUE, "f", lambda v: np.array([(7.0,), (12.0,)], dtype=[("y", "f8")]),
     TypeError, "external_function 'ext': f returned ndarray of dtype [('y', '<f8')], not a "
     "sequence of numbers", None),
    ("f-void", UNIQUE, "f", lambda v: np.zeros(2, dtype="V8"), TypeError,
     "external_function 'ext': f returned ndarray of dtype |V8, not a sequence of numbers", None),
    ("df-datetime64", UNIQUE, "df", lambda v: np.array([["2020-01-01"] * 2] * 2, dtype="M8[ns]"),
     TypeError, "external_function 'ext': df returned ndarray of dtype datetime64[ns], not a "
     "sequence of rows", None),
    ("df-row-timedelta64", UNIQUE, "df", lambda v: [[1.0, 1.0], np.array([4, 3], dtype="m8[ns]")],
     TypeError, "external_function 'ext': df's row 1 is ndarray of dtype timedelta64[ns], not a "
     "sequence of numbers", None),
    ("df-row-complex", UNIQUE, "df", lambda v: [np.array([1, 1], dtype=complex), [v[1], v[0]]],
     TypeError, "external_function 'ext': df's row 0 is ndarray of dtype complex128, not a "
     "sequence of numbers", None),
    # An object array is read item by item.
    ("f-object-none", UNIQUE, "f", lambda v: np.array([v[0] + v[1], None], dtype=object),
     TypeError, "external_function 'ext': f's value 1 is NoneType, not a number", None),
    # Where two blocks share a name, messages and notes name the path.
    ("default-name-item", DEFAULT, "f", lambda v: [v[0] + v[1], None], TypeError,
     "external_function 'top/py_ext_func[1]': f's value 1 is NoneType, not a number", None),
    ("default-name-short", DEFAULT, "df", lambda v: [[1.0, 1.0]], ValueError,
     "external_function 'top/py_ext_func[1]': df returned 1 row at replay, the block has 2 "
     "outputs", None),
    ("shared-name-dtype", SHARED, "f", dates("ns"), TypeError,
     "external_function 'top/ext[1]': f returned ndarray of dtype datetime64[ns], not a sequence "
     "of numbers", None),
    ("shared-name-note", SHARED, "df", raising_again(LookupError("again"), "__iter__"),
     LookupError, "again", "external_function 'top/ext[1]': raised while reading df's row 1"),
    # One exception instance raised at every replay carries its note once.
    ("same-error-f", UNIQUE, "f", raising_again(ArithmeticError("again"), "__float__"),
     ArithmeticError, "again", "external_function 'ext': raised while reading f's value 0"),
    ("same-error-df", UNIQUE, "df", raising_again(KeyError("again"), "__iter__"), KeyError,
     "'again'", "external_function 'ext': raised while reading df's row 1"),
]


@pytest.mark.parametrize("threads", [None, 1, 4], ids=["workspace", "evaluate-1", "evaluate-4"])
@pytest.mark.parametrize("names, fn, bad, error, text, note", [s[1:] for s in MESSAGES],
                         ids=[s[0] for s in MESSAGES])
def test_replay_messages_of_arrays_shared_names_and_repeated_exceptions(threads, names, fn, bad,
                                                                        error, text, note):
    k, a, b, r, cb = two_block_kernel(names)
    cb[fn] = bad_at_second_point(bad, cb[fn])
    ws = k.create_workspace()
    for _ in range(5):  # the same text, and no note more, at every replay
        with pytest.raises(error) as info:
            replay(threads, k, ws, a, b, r)
        assert str(info.value) == text
        assert getattr(info.value, "__notes__", None) == (None if note is None else [note])
    cb.update(f=good_f, df=good_df)
    assert replay(threads, k, ws, a, b, r) == [sum_product(x, y) for x, y in POINTS]


def test_an_endless_iterator_is_read_as_far_as_the_block_needs():
    k, a, b, r, cb = sum_product_kernel()
    cb.update(f=lambda v: itertools.chain(good_f(v), itertools.repeat(99.0)),
              df=lambda v: itertools.chain(
                  (itertools.chain(row, itertools.count()) for row in good_df(v)),
                  itertools.repeat(itertools.repeat(7.0))))
    ws = k.create_workspace()
    for threads in [None, 4]:
        assert replay(threads, k, ws, a, b, r) == [sum_product(x, y) for x, y in POINTS]


def test_a_flat_gradient_of_a_one_output_block_is_refused():
    cb = {"df": lambda v: [[v[1], v[0]]]}
    with recording() as k:
        x, y = vx.idouble(3.0), vx.idouble(4.0)
        a, b = x.mark_as_input(), y.mark_as_input()
        (u,) = vx.external_function([x, y], lambda v: [v[0] * v[1]], lambda v: cb["df"](v), "ext")
        r = (u + 0).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(a, 3.0)
    ws.set_val(b, 4.0)
    ws.forward()
    ws.set_diff(r, 1.0)
    ws.reverse()
    assert (ws.diff(a), ws.diff(b)) == (4.0, 3.0)
    for flat, type_name in [(lambda v: [v[1], v[0]], "float"),
                            (lambda v: np.array([v[1], v[0]]), "float"),
                            (lambda v: (np.float64(v[1]), np.float64(v[0])), "float64")]:
        cb["df"] = flat
        ws.set_diff(r, 1.0)
        with pytest.raises(TypeError) as info:
            ws.reverse()
        assert str(info.value) == (
            "external_function 'ext': df's row 0 is %s, a number, not a row: df returns one row "
            "per output, each with one partial per input, also for a block of one output "
            "([[d/dx0, d/dx1, ...]])" % type_name)
        assert (ws.diff(a), ws.diff(b)) == (0.0, 0.0)


def counted(fn, calls, key):
    def wrapper(v):
        calls[key] += 1
        return fn(v)
    return wrapper


def test_a_bad_call_at_record_time_leaves_no_block_and_the_recording_goes_on():
    calls = {"f": 0, "df": 0}

    def f_raises(v):
        raise ArithmeticError("no value here")

    attempts = [
        # f, df, the error's type and text
        (5, good_df, TypeError, "external_function 'ext': f must be callable, not int"),
        (good_f, None, TypeError, "external_function 'ext': df must be callable, not NoneType"),
        (good_f, 5.0, TypeError, "external_function 'ext': df must be callable, not float"),
        (f_raises, good_df, ArithmeticError, "no value here"),
        (lambda v: {0: 1.0, 1: 2.0}, good_df, TypeError,
         "external_function 'ext': f returned dict, not a sequence of numbers"),
        (lambda v: b"ab", good_df, TypeError,
         "external_function 'ext': f returned bytes, not a sequence of numbers"),
        (lambda v: [1.0, None], good_df, TypeError,
         "external_function 'ext': f's value 1 is NoneType, not a number"),
        (lambda v: np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[ns]"), good_df,
         TypeError, "external_function 'ext': f returned ndarray of dtype datetime64[ns], not a "
         "sequence of numbers"),
    ]
    with recording() as k:
        x, y = vx.idouble(3.0), vx.idouble(4.0)
        a, b = x.mark_as_input(), y.mark_as_input()
        for f, df, error, message in attempts:
            f = counted(f, calls, "f") if callable(f) else f
            with pytest.raises(error) as info:
                vx.external_function([x, y], f, df, "ext")
            assert str(info.value) == message
        r = (x * y + x).mark_as_output()  # the recording goes on
    assert [blk["path"] for blk in k.blocks()] == ["top"]
    assert block_paths(k) == ["top"]
    called_at_record = calls["f"]
    ws = k.create_workspace()
    for px, py in POINTS:
        ws.set_val(a, px)
        ws.set_val(b, py)
        ws.forward()
        assert ws.val(r) == px * py + px
        ws.set_diff(r, 1.0)
        ws.reverse()
        assert (ws.diff(a), ws.diff(b)) == (py + 1, px)
    xs, ys = (np.array(c) for c in zip(*POINTS))
    values, _ = vx.evaluate_core(k, {r: [a, b]}, {a: xs, b: ys}, 4)
    np.testing.assert_array_equal(values[r], xs * ys + xs)
    assert calls == {"f": called_at_record, "df": 0}  # no replay called a failed block's f


def test_a_short_result_writes_none_of_the_blocks_outputs_or_partials():
    k, a, b, r, cb = sum_product_kernel()
    ws = k.create_workspace()
    ws.set_val(a, 3.0)
    ws.set_val(b, 4.0)
    ws.forward()
    cb["f"] = lambda v: [v[0] + v[1]]
    ws.set_val(a, 1.5)
    ws.set_val(b, -2.0)
    with pytest.raises(ValueError, match="f returned 1 value"):
        ws.forward()
    assert ws.val(r) == 31.0  # u and v as at (3, 4), as after an exception of f
    cb["df"] = lambda v: [[1.0, 1.0], [v[1]]]
    ws.set_diff(r, 1.0)
    with pytest.raises(ValueError, match="row 1 has 1 entry"):
        ws.reverse()
    assert (ws.diff(a), ws.diff(b)) == (0.0, 0.0)  # row 0 was whole, yet not added


def test_an_input_adjoint_touched_after_the_block_is_added_to():
    with recording() as k:
        x = vx.idouble(1.5)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], lambda v: [v[0] ** 3], lambda v: [[3 * v[0] ** 2]])
        r = (u + x * x).mark_as_output()  # x's adjoint is touched before the block's reverse
    ws = k.create_workspace()
    ws.set_val(a, 2.0)
    ws.forward()
    ws.set_diff(r, 1.0)
    ws.reverse()
    assert ws.diff(a) == 3 * 4.0 + 2 * 2.0


def test_output_banks_follow_the_inputs():
    with recording() as k:
        c = vx.external_function([2.0, 3], lambda v: [v[0] * v[1]], lambda v: [[3.0, 2.0]])[0]
        assert isinstance(c, vx.idouble) and "RD[" in repr(c)  # a fresh tape input
        x = vx.idouble(1.0)
        hx = x.mark_as_input()
        (y,) = vx.external_function([x], lambda v: [v[0] + 1], lambda v: [[1.0]])
        assert "RD[" in repr(y)
        d = vx.idouble(4.0)
        hd = d.mark_as_diff()
        (z,) = vx.external_function([d], lambda v: [v[0] * 10], lambda v: [[10.0]])
        assert float(z) == 40.0 and "RD[" not in repr(z)
        rz = (z * y).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(hx, 1.0)
    ws.forward()
    assert ws.val(rz) == 80.0  # a frozen output keeps its record-time value
    ws.set_diff(rz, 1.0)
    ws.reverse()
    assert ws.diff(hd) == 20.0


def test_an_exception_in_a_callback_is_raised_by_the_replay_that_ran_it():
    fail = {"f": False, "df": False}

    def f(v):
        if fail["f"]:
            raise KeyError("forward broke")
        return [v[0] * 4]

    def df(v):
        if fail["df"]:
            raise ZeroDivisionError("jacobian broke")
        return [[4.0]]

    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, df)
        r1 = (u + 1).mark_as_output()
        r2 = (x * 5).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(a, 2.0)
    fail["f"] = True
    with pytest.raises(KeyError, match="forward broke"):
        ws.forward()
    assert ws.val(r2) == 10.0  # the replay completed
    fail["f"] = False
    ws.forward()  # nothing left pending
    assert ws.val(r1) == 9.0
    fail["df"] = True
    ws.set_diff(r1, 1.0)
    with pytest.raises(ZeroDivisionError, match="jacobian broke"):
        ws.reverse()
    fail["df"] = False
    ws.set_diff(r1, 1.0)
    ws.reverse()
    assert ws.diff(a) == 4.0


def test_vector_workspaces_are_refused():
    k, a, r, _ = square_kernel()
    with pytest.raises(ValueError, match="block 'square'"):
        k.create_workspace("avx2")
    with pytest.raises(ValueError, match="block 'square'"):
        vx.evaluate_core(k, {r: [a]}, {a: np.arange(4.0)}, 2, "avx2")
    assert k.create_workspace("auto").kind == "scalar"


def test_evaluate_core_runs_the_callbacks_on_its_workers():
    threads = set()
    lock = threading.Lock()

    def f(v):
        with lock:
            threads.add(threading.get_ident())
        return [math.exp(v[0])]

    with recording() as k:
        x = vx.idouble(0.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[math.exp(v[0])]])
        r = (u * x).mark_as_output()
    threads.clear()  # f ran once at record time
    xs = np.linspace(-1.0, 1.0, 40)
    values, derivs = vx.evaluate_core(k, {r: [a]}, {a: xs}, 4)
    assert threading.get_ident() not in threads and len(threads) == 4
    np.testing.assert_array_equal(values[r], [math.exp(t) * t for t in xs])
    np.testing.assert_allclose(derivs[r][a], [math.exp(t) * (1 + t) for t in xs], rtol=1e-15)


def test_callbacks_on_evaluate_cores_threads_can_interleave():
    # Python hands the interpreter lock on inside time.sleep (and NumPy
    # calls, and at every switch interval): calls of f on the workers
    # overlap, so a callback's own state needs its own lock.
    lock = threading.Lock()
    state = {"in_flight": 0, "most": 0}

    def f(v):
        with lock:
            state["in_flight"] += 1
            state["most"] = max(state["most"], state["in_flight"])
        time.sleep(0.005)
        with lock:
            state["in_flight"] -= 1
        return [2 * v[0]]

    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[2.0]])
        r = (u + 1).mark_as_output()
    xs = np.arange(16.0)
    values, derivs = vx.evaluate_core(k, {r: [a]}, {a: xs}, 4)
    np.testing.assert_array_equal(values[r], 2 * xs + 1)
    np.testing.assert_array_equal(derivs[r][a], np.full(16, 2.0))
    assert state["most"] > 1


def failing_kernel(fails, name="vol", calls=None):
    """r = ext(x) + 1 with ext(x) = [x]; f raises for the scenarios x in fails."""
    calls = calls if calls is not None else []

    def f(v):
        calls.append(v[0])
        if v[0] in fails:
            raise ValueError("%s missing for scenario %g" % (name, v[0]))
        return [v[0]]

    with recording() as k:
        x = vx.idouble(-1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[1.0]], name)
        r = (u + 1).mark_as_output()
    calls.clear()
    return k, a, r, calls


def plain_kernel():
    """r = 2x, with no blocks."""
    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        r = (x * 2).mark_as_output()
    return k, a, r


@pytest.mark.parametrize("threads", [1, 2, 4, 16])
def test_evaluate_core_raises_the_lowest_failing_scenarios_error_and_stops_calling_back(threads):
    k, a, r, calls = failing_kernel({7.0, 300.0, 900.0})
    xs = np.arange(1024.0)
    # A callback hands the interpreter lock on only when it ends: which
    # callbacks ran after the lowest failure is then plain to count.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for _ in range(5):
            calls.clear()
            with pytest.raises(ValueError, match="^vol missing for scenario 7$"):
                vx.evaluate_core(k, {r: [a]}, {a: xs}, threads)
            after = calls[calls.index(7.0) + 1:]
            # No worker calls back for a higher scenario once 7 failed: at
            # most one call each that was already waiting for the lock.
            assert len([c for c in after if c > 7.0]) <= threads - 1
            if threads == 1:
                assert calls == list(xs[:8])
    finally:
        sys.setswitchinterval(interval)
    # Nothing stays for the next call.
    values, _ = vx.evaluate_core(k, {r: [a]}, {a: xs[:7]}, threads)
    np.testing.assert_array_equal(values[r], xs[:7] + 1)


def run_in_thread(fn):
    """Starts fn on a thread; the returned join() gives what it returned or
    raises what it raised."""
    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as e:  # noqa: B902 - handed to the joiner
            out["error"] = e

    t = threading.Thread(target=body)
    t.start()

    def join():
        t.join()
        if "error" in out:
            raise out["error"]
        return out["value"]
    return join


def test_a_batchs_error_reaches_only_the_batch():
    k, a, r, _ = failing_kernel({0.0})
    k2, a2, r2 = plain_kernel()
    ws2 = k2.create_workspace()
    for _ in range(10):
        # An unrelated replay on this thread while the failing batch runs.
        started = threading.Event()

        def batch():
            started.set()
            return vx.evaluate_core(k, {r: []}, {a: np.arange(100.0)}, 2)
        join = run_in_thread(batch)
        started.wait()
        for i in range(200):
            ws2.set_val(a2, float(i))
            ws2.forward()
            assert ws2.val(r2) == 2.0 * i
        with pytest.raises(ValueError, match="vol missing for scenario 0"):
            join()
    # Two batches at once: each gets its own outcome.
    good_k, good_a, good_r, _ = failing_kernel(set(), "good")
    for _ in range(10):
        bad = run_in_thread(lambda: vx.evaluate_core(k, {r: []}, {a: np.arange(64.0)}, 2))
        good = run_in_thread(
            lambda: vx.evaluate_core(good_k, {good_r: []}, {good_a: np.arange(64.0)}, 2))
        np.testing.assert_array_equal(good()[0][good_r], np.arange(64.0) + 1)
        with pytest.raises(ValueError, match="vol missing"):
            bad()


@pytest.mark.parametrize("inner_road", ["workspace", "evaluate-1", "evaluate-4"])
@pytest.mark.parametrize("road", ["workspace", "evaluate-1", "evaluate-4"])
def test_a_replay_nested_in_a_callback_keeps_its_own_errors(road, inner_road):
    # Block A fails; block B prices on another kernel inside its f, whose
    # own block works, and falls back to 0.0 when that raises. A's error is
    # the outer call's.
    k2, a2, r2, _ = failing_kernel(set(), "inner")
    inner = k2.create_workspace()
    nested = []

    def price(x):
        if inner_road == "workspace":
            inner.set_val(a2, x)
            inner.forward()
            return inner.val(r2)
        threads = 1 if inner_road == "evaluate-1" else 4
        return vx.evaluate_core(k2, {r2: []}, {a2: [x] * 8}, threads)[0][r2][0]

    def fb(v):
        try:
            nested.append(price(v[0]))
        except Exception as e:  # noqa: BLE001 - the fallback under test
            nested.append(e)
            return [0.0]
        return [nested[-1]]

    state = {"fail": False}  # A works at record time, fails at replay
    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()

        def f_a(v):
            if state["fail"]:
                raise KeyError("A broke")
            return [v[0]]
        (u,) = vx.external_function([x], f_a, lambda v: [[1.0]], "A")
        state["fail"] = True
        (w,) = vx.external_function([x], fb, lambda v: [[2.0]], "B")
        r = (u + w).mark_as_output()
    nested.clear()
    with pytest.raises(KeyError, match="A broke"):
        if road == "workspace":
            ws = k.create_workspace()
            ws.set_val(a, 3.0)
            ws.forward()
        else:
            vx.evaluate_core(k, {r: [a]}, {a: np.arange(8.0)}, 1 if road == "evaluate-1" else 4)
    # Every nested replay succeeded: none picked up A's error.
    assert nested and all(not isinstance(n, BaseException) for n in nested)


@pytest.mark.parametrize("road", ["workspace", "evaluate-1", "evaluate-4"])
def test_ctrl_c_inside_a_callback_wins_over_an_earlier_error(road):
    # Block A raises ValueError; block B's f is where Ctrl-C lands.
    state = {"replay": False}

    def fa(v):
        if state["replay"]:
            raise ValueError("A broke")
        return [v[0]]

    def fb(v):
        if state["replay"]:
            raise KeyboardInterrupt
        return [v[0]]

    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], fa, lambda v: [[1.0]], "A")
        (w,) = vx.external_function([x], fb, lambda v: [[1.0]], "B")
        r = (u + w).mark_as_output()
    state["replay"] = True
    with pytest.raises(KeyboardInterrupt):
        if road == "workspace":
            k.create_workspace().forward()
        else:
            vx.evaluate_core(k, {r: [a]}, {a: np.arange(8.0)}, 1 if road == "evaluate-1" else 4)


REENTRY = {
    "forward": lambda ws, a, r: ws.forward(),
    "set_diff+reverse": lambda ws, a, r: (ws.set_diff(r, 1.0), ws.reverse()),
    "set_val": lambda ws, a, r: ws.set_val(a, 100.0),
    "reset_diff": lambda ws, a, r: ws.reset_diff(),
}


@pytest.mark.parametrize("swallow", [True, False], ids=["caught", "let-through"])
@pytest.mark.parametrize("action", list(REENTRY))
@pytest.mark.parametrize("where", ["f", "df"])
def test_a_workspace_refuses_its_own_replay_from_inside_a_callback(where, action, swallow):
    # y = ext(x) * 3 with ext(x) = [x]: dy/dx = 3 at every x.
    box = {"armed": False, "seen": [], "reads": []}

    def meddle(v):
        if not box["armed"]:
            return
        ws, a, r = box["ws"], box["a"], box["r"]
        box["reads"].append(ws.val(a))  # reads stay allowed
        try:
            REENTRY[action](ws, a, r)
        except RuntimeError as e:
            box["seen"].append(str(e))
            if not swallow:
                raise

    def f(v):
        if where == "f":
            meddle(v)
        return [v[0]]

    def df(v):
        if where == "df":
            meddle(v)
        return [[1.0]]

    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, df, "ext")
        r = (u * 3).mark_as_output()
    ws = k.create_workspace()
    box.update(ws=ws, a=a, r=r, armed=True)
    ws.set_val(a, 2.0)
    outcome = pytest.raises(RuntimeError, match="this workspace is replaying")

    def run():
        ws.forward()
        ws.set_diff(r, 1.0)
        ws.reverse()
    if swallow:
        run()
        assert ws.val(r) == 6.0 and ws.diff(a) == 3.0
    else:
        with outcome:
            run()
    assert len(box["seen"]) == 1
    assert box["seen"][0].startswith("Workspace.%s: this workspace is replaying"
                                      % action.split("+")[0])
    assert box["reads"] == [2.0]
    # The next replay of the workspace is right.
    box["armed"] = False
    ws.set_val(a, 5.0)
    run()
    assert ws.val(r) == 15.0 and ws.diff(a) == 3.0


def loaded_kernel(name):
    """r = 2 * ext(x)[0] + sqrt(x) with ext(x) = [x**2] an external_function
    block called name after a root_scalar block "newton": the recording
    kernel, the kernel that loaded its saved tape, the input, the output and
    the callbacks' counts."""
    calls = {"f": 0, "df": 0}
    with recording() as k:
        x = vx.idouble(3.0)
        a = x.mark_as_input()
        root = vx.root_scalar(lambda t: t * t - x, x0=1.0)
        (u,) = vx.external_function([x], counted(lambda v: [v[0] ** 2], calls, "f"),
                                    counted(lambda v: [[2 * v[0]]], calls, "df"), name)
        r = (u * 2 + root).mark_as_output()
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    return k, loaded, a, r, calls


LOADED_ROADS = {
    "forward": lambda loaded, ws, a, r: ws.forward(),
    "reverse": lambda loaded, ws, a, r: (ws.set_diff(r, 1.0), ws.reverse()),
    "evaluate-1": lambda loaded, ws, a, r: vx.evaluate_core(
        loaded, {r: [a]}, {a: np.arange(1.0, 9.0)}, 1),
    "evaluate-4": lambda loaded, ws, a, r: vx.evaluate_core(
        loaded, {r: [a]}, {a: np.arange(1.0, 9.0)}, 4),
}


@pytest.mark.parametrize("road", list(LOADED_ROADS))
@pytest.mark.parametrize("name, label, paths", [
    ("square", "square", ["top", "top/newton", "top/square"]),
    ("newton", "top/newton[1]", ["top", "top/newton[0]", "top/newton[1]"]),
], ids=["unique-name", "shared-name"])
def test_a_loaded_tape_keeps_the_block_but_cannot_replay_it(road, name, label, paths):
    k, loaded, a, r, calls = loaded_kernel(name)
    ws = loaded.create_workspace()
    ws.set_val(a, 3.0)
    for _ in range(2):  # and again: the failed replay leaves nothing behind
        with pytest.raises(RuntimeError) as info:
            LOADED_ROADS[road](loaded, ws, a, r)
        assert type(info.value) is RuntimeError  # not a ComputeBlockError's solver text
        assert str(info.value) == (
            "block '%s' cannot replay: it comes from a loaded tape, and an external_function's f "
            "and df (any client block's callbacks) are not saved with a tape; record the "
            "function again" % label)
    assert ws.is_any_error() == (road in ("forward", "reverse"))
    assert calls == {"f": 1, "df": 0}  # f at record time; the loaded tape has no callbacks
    # What does not replay the block keeps working: its block tree, the
    # report, saving again and loading that, a workspace of the new kernel.
    assert loaded.blocks() == k.blocks()
    assert [blk["path"] for blk in loaded.blocks()] == paths
    data = loaded.save_tape()
    assert data == k.save_tape()
    again = vx.Functions()
    again.load_tape(data)
    assert again.trace_report() == loaded.trace_report()
    assert "tape entries" in loaded.trace_report()
    assert again.create_workspace().kind == "scalar"
    with pytest.raises(RuntimeError, match="^block '%s' cannot replay: " % re.escape(label)):
        again.create_workspace().forward()
    # The recording kernel itself still replays.
    ws = k.create_workspace()
    ws.set_val(a, 4.0)
    ws.forward()
    assert not ws.is_any_error() and ws.val(r) == pytest.approx(34.0, rel=1e-15)
    ws.set_diff(r, 1.0)
    ws.reverse()
    assert ws.diff(a) == pytest.approx(16.25, rel=1e-12)
