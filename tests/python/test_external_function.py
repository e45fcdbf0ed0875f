"""external_function: a Python callback block with its own forward and
adjoint, replayed on the caller's thread and on evaluate_core's workers."""
import math
import sys
import threading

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


def test_outside_a_recording_and_non_numeric_inputs_are_refused():
    with pytest.raises(RuntimeError, match="external_function requires an active recording"):
        vx.external_function([1.0], lambda v: v, lambda v: [[1.0]])
    with recording() as k:
        x = vx.idouble(2.0)
        a = x.mark_as_input()
        with pytest.raises(TypeError, match="external_function inputs must be numeric"):
            vx.external_function([x, "two"], lambda v: v, lambda v: [[1.0]])
        r = (x * 3).mark_as_output()  # the recording goes on
    ws = k.create_workspace()
    ws.set_val(a, 5.0)
    ws.forward()
    assert ws.val(r) == 15.0
    assert block_paths(k) == ["top"]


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


def sum_product_kernel():
    """r = u + 2v with [u, v] = ext([x, y]) and callbacks swapped through
    the dict returned (the block records two outputs and two inputs)."""
    cb = {"f": lambda v: [v[0] + v[1], v[0] * v[1]],
          "df": lambda v: [[1.0, 1.0], [v[1], v[0]]]}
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


def second_row(v):
    return [v[1], v[0]]


SHAPES = [
    # id, f, df, the error's text after "external_function 'ext': " (None: well-formed)
    ("lists", None, None, None),
    ("tuples", lambda v: (v[0] + v[1], v[0] * v[1]),
     lambda v: ((1.0, 1.0), tuple(second_row(v))), None),
    ("numpy", lambda v: np.array([v[0] + v[1], v[0] * v[1]]),
     lambda v: np.array([[1.0, 1.0], second_row(v)]), None),
    ("surplus", lambda v: [v[0] + v[1], v[0] * v[1], 99.0],
     lambda v: [[1.0, 1.0, 5.0], second_row(v) + [5.0], [7.0, 7.0, 7.0]], None),
    ("numpy-surplus", lambda v: np.array([v[0] + v[1], v[0] * v[1], 99.0]),
     lambda v: np.array([[1.0, 1.0, 5.0], second_row(v) + [5.0], [7.0, 7.0, 7.0]]), None),
    ("short-f", lambda v: [v[0] + v[1]], None,
     "f returned 1 value at replay, the block has 2 outputs"),
    ("empty-f", lambda v: [], None, "f returned 0 values at replay, the block has 2 outputs"),
    ("numpy-short-f", lambda v: np.array([v[0] + v[1]]), None,
     "f returned 1 value at replay, the block has 2 outputs"),
    ("one-row", None, lambda v: [[1.0, 1.0]],
     "df returned 1 row at replay, the block has 2 outputs"),
    ("no-rows", None, lambda v: [], "df returned 0 rows at replay, the block has 2 outputs"),
    ("empty-rows", None, lambda v: [[], []],
     "df's row 0 has 0 entries at replay, the block has 2 inputs"),
    ("short-row", None, lambda v: [[1.0, 1.0], [v[1]]],
     "df's row 1 has 1 entry at replay, the block has 2 inputs"),
    ("numpy-one-row", None, lambda v: np.array([[1.0, 1.0]]),
     "df returned 1 row at replay, the block has 2 outputs"),
    ("numpy-short-rows", None, lambda v: np.array([[1.0], [v[1]]]),
     "df's row 0 has 1 entry at replay, the block has 2 inputs"),
]


@pytest.mark.parametrize("threads", [None, 1, 2], ids=["workspace", "evaluate-1", "evaluate-2"])
@pytest.mark.parametrize("f, df, message", [s[1:] for s in SHAPES], ids=[s[0] for s in SHAPES])
def test_the_shapes_the_callbacks_return_at_replay(threads, f, df, message):
    k, a, b, r, cb = sum_product_kernel()
    good = dict(cb)
    cb.update({n: c for n, c in (("f", f), ("df", df)) if c is not None})
    ws = k.create_workspace()
    expected = [sum_product(x, y) for x, y in POINTS]
    if message is None:
        assert replay(threads, k, ws, a, b, r) == expected
        return
    with pytest.raises(ValueError) as info:
        replay(threads, k, ws, a, b, r)
    assert str(info.value) == "external_function 'ext': " + message
    if threads is None and message.startswith("df"):
        assert ws.val(r) == 31.0  # the forward of the first point went right
    # Nothing stays parked, and the same workspace and kernel replay well
    # once the callbacks return whole results again.
    cb.update(good)
    assert replay(threads, k, ws, a, b, r) == expected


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


def test_evaluate_core_raises_the_first_parked_exception_of_its_workers():
    raised = []

    def f(v):
        if v[0] >= 10:
            raised.append(v[0])
            raise ValueError("scenario %g" % v[0])
        return [v[0]]

    with recording() as k:
        x = vx.idouble(0.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[1.0]])
        r = (u + 1).mark_as_output()
    xs = np.arange(64.0)
    # Callbacks run one at a time under the interpreter lock, and a long
    # switch interval keeps it from changing hands between a raise and its
    # parking: the first to raise is the first parked, and it wins.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        for _ in range(3):
            raised.clear()
            with pytest.raises(ValueError) as info:
                vx.evaluate_core(k, {r: [a]}, {a: xs}, 4)
            assert len(raised) > 1
            assert str(info.value) == "scenario %g" % raised[0]
    finally:
        sys.setswitchinterval(interval)
    # Nothing stays parked for the next call.
    values, _ = vx.evaluate_core(k, {r: [a]}, {a: xs[:10]}, 4)
    np.testing.assert_array_equal(values[r], xs[:10] + 1)


def test_a_loaded_tape_reports_the_block_until_its_callbacks_return():
    k, a, r, calls = square_kernel()
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    ws = loaded.create_workspace()
    ws.set_val(a, 3.0)
    ws.forward()
    assert ws.is_any_error()
    assert calls["f"] == 1  # the loaded tape has no callbacks to call
    with pytest.raises(vx.ComputeBlockError):
        vx.evaluate_core(loaded, {r: [a]}, {a: np.arange(3.0)}, 1)
    # The recording kernel itself still replays.
    ws = k.create_workspace()
    ws.set_val(a, 3.0)
    ws.forward()
    assert not ws.is_any_error() and ws.val(r) == 18.0
