"""Diff parameters keep the values they were marked at where nothing live
reads them: Workspace.val and evaluate_core on every kind, a saved and
loaded tape, compiled kernels, and the solvers whose objectives read them."""
import pytest

import _vorx_ng as vx
from conftest import needs_avx512, recording

KINDS = ["scalar", "avx2", pytest.param("avx512", marks=needs_avx512)]


def unread(p, x):
    return x * 3.0


def times_one_plus_x(p, x):
    return p * 1.0 + x


def times_two_times_x(p, x):
    return (p * 2.0) * x


# Each shape: how y reads the parameter p (5.0) and the input x, and y at x.
SHAPES = [
    ("unread", unread, lambda x: 3.0 * x),
    ("p * 1.0 + x", times_one_plus_x, lambda x: 5.0 + x),
    ("(p * 2.0) * x", times_two_times_x, lambda x: 10.0 * x),
]


def each_lane(ws, v):
    """What val gives for v in every lane: a float on one lane, else a list."""
    return v if ws.lanes == 1 else [v] * ws.lanes


def and_loaded(f):
    """The kernel and a kernel loaded from its saved tape."""
    loaded = vx.Functions()
    loaded.load_tape(f.save_tape())
    return f, loaded


def record(shape, array=False):
    with recording() as f:
        x = vx.idouble(2.0)
        ax = x.mark_as_input()
        if array:
            a = vx.ArrayNG([5.0, -0.75])
            ap = a.mark_as_diff()
            p = a[0]
        else:
            p = vx.idouble(5.0)
            ap = [p.mark_as_diff()]
        res = shape(p, x).mark_as_output()
    return f, ax, ap, res


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("array", [False, True], ids=["idouble", "ArrayNG"])
@pytest.mark.parametrize("name, shape, y", SHAPES, ids=[s[0] for s in SHAPES])
def test_val_reads_the_marked_value(name, shape, y, array, kind):
    f, ax, ap, res = record(shape, array)
    marked = [5.0, -0.75] if array else [5.0]
    for kernel in and_loaded(f):
        ws = kernel.create_workspace(kind)
        ws.set_val(ax, 1.5)
        ws.forward()
        assert ws.val(res) == pytest.approx(each_lane(ws, y(1.5)), rel=1e-15)
        for h, v in zip(ap, marked):
            assert ws.val(h) == each_lane(ws, v)
        vals, _ = vx.evaluate_core(kernel, {res: [ax]}, {ax: [1.5, 2.5]}, 2, kind)
        assert list(vals[res]) == pytest.approx([y(1.5), y(2.5)], rel=1e-15)


@pytest.mark.parametrize("name, shape, y", SHAPES, ids=[s[0] for s in SHAPES])
def test_saved_tapes_load_and_save_again_to_the_same_bytes(name, shape, y):
    f, _, _, _ = record(shape)
    data = f.save_tape()
    loaded = vx.Functions()
    loaded.load_tape(data)
    assert loaded.save_tape() == data


def test_a_frozen_temporary_nobody_reads_saves_and_loads():
    with recording() as f:
        p = vx.idouble(1.5)
        ap = p.mark_as_diff()
        _ = p * p
        res = p.mark_as_output()
    data = f.save_tape()
    loaded = vx.Functions()
    loaded.load_tape(data)
    assert loaded.save_tape() == data
    ws = loaded.create_workspace("scalar")
    ws.forward()
    assert (ws.val(ap), ws.val(res)) == (1.5, 1.5)


@pytest.mark.parametrize("backend, kind", [("jit", "avx2"), ("jit-scalar", "scalar"),
                                           pytest.param("avx512", "avx512", marks=needs_avx512)])
def test_compiled_kernels_read_the_marked_value(backend, kind):
    f, ax, ap, res = record(times_two_times_x)
    f.compile(backend)
    ws = f.create_workspace(kind)
    ws.set_val(ax, 1.5)
    ws.forward()
    assert f.last_forward_used_compiled()
    assert ws.val(res) == each_lane(ws, 15.0) and ws.val(ap[0]) == each_lane(ws, 5.0)


def test_root_scalar_on_an_objective_of_a_diff_parameter():
    # x * x - h with h marked as a diff parameter at 9: the root 3 at every replay.
    with recording() as f:
        h = vx.idouble(9.0)
        ah = h.mark_as_diff()
        r = vx.root_scalar(lambda x: x * x - h, x0=1.0)
        res = r.mark_as_output()
    for kernel in and_loaded(f):
        ws = kernel.create_workspace("scalar")
        ws.forward()
        assert not ws.is_any_error()
        assert ws.val(res) == pytest.approx(3.0, rel=1e-14) and ws.val(ah) == 9.0
        ws.set_diff(res, 1.0)
        ws.reverse()
        assert ws.diff(ah) == pytest.approx(1.0 / 6.0, rel=1e-7)


def test_least_squares_on_residuals_of_a_diff_parameter():
    # x - h with h marked as a diff parameter at 2: the fit 2 at every replay.
    with recording() as f:
        h = vx.idouble(2.0)
        ah = h.mark_as_diff()
        r = vx.least_squares(lambda x: [x[0] - h, 0.5], [0.0])
        res = r["x"][0].mark_as_output()
    for kernel in and_loaded(f):
        ws = kernel.create_workspace("scalar")
        ws.forward()
        assert not ws.is_any_error()
        assert ws.val(res) == pytest.approx(2.0, rel=1e-7) and ws.val(ah) == 2.0
