"""root_scalar: a plain Newton solver outside a recording; inside one a
pre-solve, one recorded objective call inside a Newton block, and replays
that re-solve per lane with implicit-function derivatives."""
import math
import platform
import re
import warnings

import numpy as np
import pytest

import _vorx_ng as vx
from blocktree import block_paths
from conftest import recording


class Counted:
    """x*x - p with a count of float and idouble arguments."""

    def __init__(self, p):
        self.p, self.floats, self.actives = p, 0, 0

    def __call__(self, x):
        if isinstance(x, vx.idouble):
            self.actives += 1
        else:
            assert isinstance(x, float)
            self.floats += 1
        return x * x - self.p


def test_outside_a_recording_a_float_root():
    f = Counted(2.0)
    r = vx.root_scalar(f, x0=1.0)
    assert isinstance(r, float)
    assert r == pytest.approx(math.sqrt(2.0), abs=1e-15)
    assert f.actives == 0 and f.floats % 3 == 0 and 0 < f.floats <= 3 * 10
    with pytest.warns(RuntimeWarning, match="flat at x = 0.25"):
        assert vx.root_scalar(lambda x: 1.0, x0=0.25) == 0.25  # flat: x0, no error
    # No iteration asked for: x0 as it is, without a call of f or a warning.
    g = Counted(2.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vx.root_scalar(g, x0=3.0, maxiter=0) == 3.0 and g.floats == 0
        assert vx.root_scalar(g, x0=3.0, maxiter=-4) == 3.0 and g.floats == 0
    with pytest.warns(RuntimeWarning, match="1 iterations exhausted"):
        vx.root_scalar(g, x0=3.0, maxiter=1)


def root_kernel(kind_p=4.0):
    f = None
    with recording() as k:
        p = vx.idouble(kind_p)
        a = p.mark_as_input()
        f = Counted(p)
        r = vx.root_scalar(f, x0=1.0, xtol=1e-12)
        res = r.mark_as_output()
    return k, a, res, r, f


def test_recording_records_one_objective_call_in_a_newton_block():
    k, a, res, r, f = root_kernel()
    assert isinstance(r, vx.idouble) and float(r) == 2.0
    assert f.actives == 1 and f.floats % 3 == 0 and f.floats > 0  # the pre-solve: floats only
    assert block_paths(k) == ["top", "top/newton"]
    ws = k.create_workspace("scalar")
    for p in (4.0, 9.0, 0.25):
        ws.set_val(a, p)
        ws.forward()
        assert ws.val(res) == pytest.approx(math.sqrt(p), rel=1e-14)
        ws.set_diff(res, 1.0)
        ws.reverse()
        assert ws.diff(a) == pytest.approx(0.5 / math.sqrt(p), rel=1e-7)
    assert f.actives == 1  # replays never call the objective


def test_the_root_and_its_derivative_at_p_4():
    k, a, res, _, _ = root_kernel()
    ws = k.create_workspace("scalar")
    ws.set_val(a, 4.0)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert ws.val(res) == pytest.approx(2.0, abs=1e-15)
    assert ws.diff(a) == pytest.approx(0.25, rel=1e-9)


HOST_VECTOR = "arm64" if platform.machine() in ("arm64", "aarch64") else "avx2"


@pytest.mark.parametrize("kind", [HOST_VECTOR, "auto"])
def test_lanes_solve_their_own_roots(kind):
    k, a, res, _, _ = root_kernel()
    ws = k.create_workspace(kind)
    ps = [1.0 + 3.0 * i for i in range(ws.lanes)]
    ws.set_val(a, ps)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    np.testing.assert_allclose(ws.val(res), np.sqrt(ps), rtol=1e-14)
    np.testing.assert_allclose(ws.diff(a), 0.5 / np.sqrt(ps), rtol=1e-7)


def test_evaluate_core_batches_and_reports_lanes_without_a_root():
    k, a, res, _, _ = root_kernel()
    ps = np.linspace(0.5, 30.0, 37)
    values, derivs = vx.evaluate_core(k, {res: [a]}, {a: ps}, 3)
    np.testing.assert_allclose(values[res], np.sqrt(ps), rtol=1e-14)
    np.testing.assert_allclose(derivs[res][a], 0.5 / np.sqrt(ps), rtol=1e-7)
    bad = ps.copy()
    bad[[5, 20]] = -1.0  # x*x = -1 has no real root
    with pytest.raises(vx.ComputeBlockError) as info:
        vx.evaluate_core(k, {res: [a]}, {a: bad}, 3)
    assert info.value.first_scenario == 5 and info.value.scenarios == 2


def test_two_calls_give_two_newton_blocks():
    with recording() as k:
        p = vx.idouble(4.0)
        a = p.mark_as_input()
        r1 = vx.root_scalar(lambda x: x * x - p, x0=1.0)
        r2 = vx.root_scalar(lambda x: x * x * x - p, x0=1.0)
        res = (r1 + r2).mark_as_output()
    assert block_paths(k) == ["top", "top/newton[0]", "top/newton[1]"]
    ws = k.create_workspace()
    ws.set_val(a, 8.0)
    ws.forward()
    assert ws.val(res) == pytest.approx(math.sqrt(8.0) + 2.0, rel=1e-14)


def test_block_state_after_a_replay():
    if not hasattr(vx.Functions, "block_state"):
        pytest.skip("Functions.block_state is not in this build")
    k, a, res, _, _ = root_kernel()
    ws = k.create_workspace("scalar")
    ws.set_val(a, 9.0)
    ws.forward()
    state = k.block_state(ws, k.block_by_path("top/newton"))
    assert state["solution"] == [pytest.approx(3.0, rel=1e-14)]


def test_bad_arguments_and_objectives():
    with pytest.raises(TypeError, match="root_scalar: f must be callable"):
        vx.root_scalar(3.0)
    with pytest.raises(ValueError, match="method must be 'newton'"):
        vx.root_scalar(lambda x: x, method="brentq")
    with pytest.raises(TypeError):
        vx.root_scalar(lambda x: x, tol=1e-3)
    with pytest.raises(TypeError):
        vx.root_scalar(lambda x: x, 1.0)  # x0 is keyword-only
    with pytest.raises(TypeError, match="objective must return an idouble or a number"):
        vx.root_scalar(lambda x: "zero")
    with recording() as k:
        p = vx.idouble(2.0)
        p.mark_as_input()
        calls = []

        def broken(x):
            calls.append(x)
            raise KeyError("no objective")

        with pytest.raises(KeyError, match="no objective"):
            vx.root_scalar(broken, x0=1.0)
        assert len(calls) == 1  # later evaluations give NaN without calling f
        assert vx.is_recording()
        g = Counted(p)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            r = vx.root_scalar(g, x0=5.0, maxiter=0)  # only the recording call, no warning
        assert float(r) == 5.0 and (g.floats, g.actives) == (0, 1)
        r.mark_as_output()
    assert block_paths(k) == ["top", "top/newton[0]", "top/newton[1]"]
    # The failed call's objective is a constant; its tape travels as bytes.
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    loaded.create_workspace().forward()


@pytest.mark.parametrize("f, x0, maxiter, reason", [
    (lambda x: x * x - 4.0, 0.0, 100, "the objective is flat at x = 0 (zero slope)"),
    (lambda x: x * x + 1.0, 0.5, 30, "30 iterations exhausted"),  # no real root
])
def test_an_unconverged_solve_keeps_its_value_and_warns_why(f, x0, maxiter, reason):
    with pytest.warns(RuntimeWarning, match=r"root_scalar: did not converge: .*") as caught:
        plain = vx.root_scalar(f, x0=x0, maxiter=maxiter)
    assert len(caught) == 1 and reason in str(caught[0].message)
    assert plain == x0 if "flat" in reason else math.isfinite(plain)
    # The record-time solve warns the same, and the block is still recorded.
    with recording() as k:
        x = vx.idouble(x0)
        x.mark_as_input()
        with pytest.warns(RuntimeWarning, match=re.escape(reason)):
            r = vx.root_scalar(lambda y: f(y) + 0.0 * x, x0=x0, maxiter=maxiter)
        assert float(r) == plain
    assert block_paths(k) == ["top", "top/newton"]


def test_a_converged_solve_warns_nothing():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert vx.root_scalar(lambda x: x * x - 4.0, x0=1.0) == pytest.approx(2.0, abs=1e-15)
        with recording():
            p = vx.idouble(9.0)
            p.mark_as_input()
            assert float(vx.root_scalar(lambda y: y * y - p, x0=2.0)) == pytest.approx(3.0)


def test_an_idouble_guess_is_read_once_at_record_time():
    """x0 is a float: a guess marked as an input is taken at its record-time
    value, which every lane of every replay starts from."""
    with recording() as k:
        p, g = vx.idouble(4.0), vx.idouble(1.0)
        a, ag = p.mark_as_input(), g.mark_as_input_no_diff()
        res = vx.root_scalar(lambda x: x * x - p, x0=g).mark_as_output()
    assert [w["kind_name"] for w in k.passive_warnings()] == ["IDOUBLE2DOUBLE"]
    ws = k.create_workspace(HOST_VECTOR)
    ws.set_val(a, 4.0)
    ws.set_val(ag, [1.0, -1.0, 3.0, -3.0][:ws.lanes])
    ws.forward()
    assert ws.val(res) == [2.0] * ws.lanes  # per-lane starts would give -2 in lanes 1 and 3
