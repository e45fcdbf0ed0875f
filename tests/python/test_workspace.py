"""Workspaces: replays on every lane kind, inputs and reads per lane, seeds,
save and load, and the refusals of foreign or stale handles."""
import platform
import warnings

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import needs_avx512, recording

X86 = platform.machine() in ("x86_64", "AMD64")
VECTOR_KINDS = [("avx2", 4), pytest.param("avx512", 8, marks=needs_avx512)]
if not X86:
    VECTOR_KINDS = [("arm64", 2)]
FOREIGN_KIND, HOST_WORD = ("arm64", "x86-64") if X86 else ("avx2", "arm64")


def square_plus_three():
    """x*x + 3 recorded with x an input: (kernel, Argument, Result)."""
    with recording() as k:
        x = vx.idouble(2.0)
        arg = x.mark_as_input()
        res = (x * x + 3).mark_as_output()
    return k, arg, res


def replay(ws, arg, res, x):
    ws.set_val(arg, x)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    return ws.val(res), ws.diff(arg)


@pytest.mark.parametrize("kind, lanes", [("scalar", 1)] + VECTOR_KINDS)
def test_main_road_on_every_kind(kind, lanes):
    k, arg, res = square_plus_three()
    ws = k.create_workspace(kind)
    assert (ws.kind, ws.lanes) == (kind, lanes)
    value, grad = replay(ws, arg, res, 5.0)
    if lanes == 1:
        assert (value, grad) == (28.0, 10.0)
    else:
        assert value == [28.0] * lanes and grad == [10.0] * lanes
        xs = [float(i) for i in range(lanes)]
        value, grad = replay(ws, arg, res, np.array(xs))
        assert value == [x * x + 3 for x in xs] and grad == [2 * x for x in xs]


def test_default_and_auto_kinds():
    k, _, _ = square_plus_three()
    assert k.create_workspace().kind == "scalar"
    assert k.create_workspace("auto").kind == ("avx2" if X86 else "arm64")


@pytest.mark.parametrize("kind, error, text", [
    ("", ValueError, r"\(got ''\)"),
    ("sse", ValueError, "unknown kind 'sse'"),
    (FOREIGN_KIND, ValueError, f"is not available here \\(host: {HOST_WORD};"),
])
def test_create_workspace_refusals(kind, error, text):
    k, _, _ = square_plus_three()
    with pytest.raises(error, match=text):
        k.create_workspace(kind)


def test_create_workspace_without_a_sealed_tape_is_refused():
    # Never recorded and still recording, with the default kind and a named
    # one; once stopped, the same Functions gives a workspace.
    text = r"^create_workspace: this Functions has no sealed tape \(stop_recording\(\) first\)$"
    for kind in (None, "scalar", "auto"):
        with pytest.raises(RuntimeError, match=text):
            vx.Functions().create_workspace(kind)
    with recording() as k:
        x = vx.idouble(2.0)
        arg = x.mark_as_input()
        res = (x * x + 3).mark_as_output()
        for kind in (None, "scalar"):
            with pytest.raises(RuntimeError, match=text):
                k.create_workspace(kind)
    assert replay(k.create_workspace(), arg, res, 5.0) == (28.0, 10.0)


def test_workspace_type_cannot_be_called():
    with pytest.raises(TypeError):
        type(square_plus_three()[0].create_workspace())()


def test_seed_state_machine():
    k, arg, res = square_plus_three()
    ws = k.create_workspace()
    assert replay(ws, arg, res, 5.0) == (28.0, 10.0)
    # One seed serves one reverse: a second one warns and propagates nothing.
    with pytest.warns(vx.UnseededReverseWarning, match="no adjoint seed reached the tape"):
        ws.reverse()
    assert ws.diff(arg) == 0.0
    # A fresh seed after the stale sweep starts a new one.
    ws.set_diff(res, 2.0)
    ws.reverse()
    assert ws.diff(arg) == 20.0
    ws.reset_diff()
    assert ws.diff(arg) == 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("error", vx.UnseededReverseWarning)
        with pytest.raises(vx.UnseededReverseWarning):
            ws.reverse()


def test_two_outputs_seeded_in_turn_give_each_gradient_alone():
    with recording() as k:
        x = vx.idouble(1.0)
        arg = x.mark_as_input()
        a = (x * 3).mark_as_output()
        b = (x * x).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(arg, 4.0)
    ws.forward()
    ws.set_diff(a, 1.0)
    ws.reverse()
    assert ws.diff(arg) == 3.0
    ws.set_diff(b, 1.0)
    ws.reverse()
    assert ws.diff(arg) == 8.0


def test_lane_values_errors():
    k, arg, res = square_plus_three()
    ws = k.create_workspace("avx2" if X86 else "arm64")
    lanes = ws.lanes
    with pytest.raises(ValueError, match=f"has {lanes} lanes; a per-lane value needs exactly "
                                         f"{lanes} entries, got {lanes + 1}"):
        ws.set_val(arg, [1.0] * (lanes + 1))
    with pytest.raises(ValueError, match=r"must be 1-d .* got an array of shape \(2, 2\)"):
        ws.set_val(arg, np.ones((2, 2)))
    with pytest.raises(TypeError):
        k.create_workspace("scalar").set_val(arg, [1.0])
    with pytest.raises(TypeError, match="set_val expects an Argument"):
        ws.set_val(res, 1.0)
    with pytest.raises(TypeError, match="set_diff expects a Result"):
        ws.set_diff(arg, 1.0)
    with pytest.raises(ValueError, match="lane 99 is out of range"):
        ws.is_any_error(lane=99)
    with pytest.raises(TypeError, match="lane must be an int or None"):
        ws.is_any_error(lane=True)


def test_int_and_bool_inputs_are_checked_by_kind():
    with recording() as k:
        n = vx.iint(3)
        narg = n.mark_as_input()
        x = vx.idouble(1.0)
        xarg = x.mark_as_input()
        out = (x * 2).mark_as_output()
    ws = k.create_workspace()
    with pytest.raises(TypeError, match="an iint input takes an integer value, not <class 'float'>"):
        ws.set_vali(narg, 2.5)
    with pytest.raises(TypeError, match=r"handle .* is a double slot, not int"):
        ws.set_vali(xarg, 2)
    ws.set_val(narg, 7)
    assert ws.vali(narg) == 7
    # A seed on an int result is accepted and writes nothing.
    ws.set_val(xarg, 1.5)
    ws.forward()
    assert ws.val(out) == 3.0


def test_handles_of_another_tape_are_refused():
    k, arg, res = square_plus_three()
    with recording() as big:
        xs = [vx.idouble(float(i)) for i in range(6)]
        args = [x.mark_as_input() for x in xs]
        total = xs[0]
        for x in xs[1:]:
            total = total * x
        out = total.mark_as_output()
    ws = k.create_workspace()
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        ws.set_val(args[-1], 1.0)
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        ws.val(out)
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        ws.set_diff(out, 1.0)
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        ws.diff(args[-1])


def test_fresh_workspace_reads_zeros_and_no_errors():
    k, arg, res = square_plus_three()
    ws = k.create_workspace()
    assert ws.val(res) == 0.0 and ws.diff(arg) == 0.0
    assert ws.is_any_error() is False


def test_workspace_of_a_replaced_tape_is_refused():
    k, arg, res = square_plus_three()
    ws = k.create_workspace()
    with recording(): pass
    k.start_recording()
    x = vx.idouble(1.0)
    x.mark_as_input()
    k.stop_recording()
    for call in (ws.forward, ws.reverse, lambda: ws.val(res), lambda: ws.set_val(arg, 1.0)):
        with pytest.raises(RuntimeError, match="tape was replaced"):
            call()


def test_workspace_keeps_its_kernel_alive():
    k, arg, res = square_plus_three()
    ws = k.create_workspace()
    del k
    assert replay(ws, arg, res, 5.0) == (28.0, 10.0)


def test_save_and_load_replay_alike():
    k, arg, res = square_plus_three()
    data = k.save_tape()
    assert isinstance(data, bytes) and data
    other = vx.Functions()
    other.load_tape(data)
    assert other.save_tape() == data
    assert replay(other.create_workspace(), arg, res, 5.0) == (28.0, 10.0)
    assert other.get_error_checks_num() == k.get_error_checks_num() == 0


def test_save_and_load_refusals():
    with pytest.raises(RuntimeError, match="nothing to save"):
        vx.Functions().save_tape()
    k, arg, res = square_plus_three()
    with pytest.raises(RuntimeError, match="stream refused"):
        k.load_tape(b"not a tape")
    assert replay(k.create_workspace(), arg, res, 5.0) == (28.0, 10.0)
    data = k.save_tape()
    k.start_recording()
    try:
        with pytest.raises(RuntimeError, match=r"stop_recording\(\) first"):
            k.load_tape(data)
    finally:
        k.stop_recording()


def test_start_refused_on_a_recording_thread_keeps_the_tape():
    k, arg, res = square_plus_three()
    with recording():
        with pytest.raises(RuntimeError, match="already recording"):
            k.start_recording()
    assert replay(k.create_workspace(), arg, res, 5.0) == (28.0, 10.0)
