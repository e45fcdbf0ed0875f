"""least_squares: scipy's interface (method='lm') over the core's MINPACK
solver, its status and message tables and refusals, exceptions of the
residual callable, and the "lm" block it records."""
import math

import numpy as np
import pytest

import _vorx_ng as vx
from blocktree import block_paths
from conftest import recording

# Bard's 15-point fit, a MINPACK-1 test problem: r_i = y_i - (x1 + u/(x2 v + x3 w)).
BARD_Y = [0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39, 0.37, 0.58, 0.73, 0.96, 1.34,
          2.10, 4.39]


def bard(x):
    out = []
    for i, y in enumerate(BARD_Y, start=1):
        u, v = i, 16 - i
        out.append(y - (x[0] + u / (x[1] * v + x[2] * min(u, v))))
    return out


def rosenbrock(p):
    """MINPACK-1's Rosenbrock residuals with the constant 1 replaced by p:
    the solution is (p, p*p)."""
    return lambda x: [10 * (x[1] - x[0] * x[0]), p - x[0]]


MESSAGES = {
    0: "The maximum number of function evaluations is exceeded.",
    1: "`gtol` termination condition is satisfied.",
    2: "`ftol` termination condition is satisfied.",
    3: "`xtol` termination condition is satisfied.",
    4: "Both `ftol` and `xtol` termination conditions are satisfied.",
}


def test_the_simple_fit_as_scipy_reports_it():
    r = vx.least_squares(lambda x: [x[0] - 1, x[1] - 2], [0, 0])
    assert list(r) == ["x", "fun", "cost", "jac", "grad", "optimality", "nfev", "njev", "status",
                       "message", "success"]
    assert r["x"] == [pytest.approx(1.0), pytest.approx(2.0)]
    assert all(isinstance(v, float) for v in r["x"] + r["fun"])
    assert r["cost"] == pytest.approx(0.0, abs=1e-20)
    assert r["status"] > 0 and r["success"] is True and r["njev"] == 0
    assert r["message"] == MESSAGES[r["status"]]
    np.testing.assert_allclose(r["jac"], [[1.0, 0.0], [0.0, 1.0]], atol=1e-8)


def test_bard_reaches_the_published_minimum():
    calls = []

    def fun(x):
        calls.append(x)
        return bard(x)

    r = vx.least_squares(fun, [1.0, 1.0, 1.0])
    assert 2 * r["cost"] == pytest.approx(8.21487730657e-3, rel=1e-9)
    np.testing.assert_allclose(r["x"], [0.0824106, 1.13304, 2.34370], rtol=1e-5)
    fun_at = bard(r["x"])
    np.testing.assert_allclose(r["fun"], fun_at, rtol=0, atol=0)
    jac = np.array(r["jac"])
    np.testing.assert_allclose(r["grad"], jac.T @ np.array(fun_at), rtol=0, atol=1e-15)
    assert r["optimality"] == max(abs(g) for g in r["grad"])
    # probe, solve, then the residuals and 2 n central differences
    assert len(calls) == 1 + r["nfev"] + 1 + 2 * 3


@pytest.mark.parametrize("kw, status", [
    ({"max_nfev": 2}, 0),
    ({}, None),
    ({"xtol": 0.5}, None),
])
def test_status_and_message_follow_the_table(kw, status):
    r = vx.least_squares(rosenbrock(1.0), [-1.2, 1.0], **kw)
    if status is not None:
        assert r["status"] == status
    assert r["message"] == MESSAGES[r["status"]]
    assert r["success"] is (r["status"] > 0)


def test_refusals():
    ok = lambda x: [x[0] - 1, x[1] - 2]
    cases = [
        (dict(max_nfev=0), ValueError,
         "LMOptimize: max_nfev must be positive (or < 0 for the scipy default 100*NX)"),
        (dict(max_nfev=None), TypeError, None),
        (dict(max_nfev=2 ** 40), OverflowError, "least_squares: max_nfev=1099511627776 is out"),
        (dict(ftol=1e-17), ValueError, "all tolerances must be no lower than machine epsilon"),
        (dict(bounds=None), ValueError, "'bounds' is not supported with method='lm'"),
        (dict(method="trf"), ValueError, "only method='lm' is supported"),
        (dict(method=3), ValueError, "only method='lm' is supported"),
        (dict(loss="huber"), ValueError, "only loss='linear' is supported"),
    ]
    for kw, exc, text in cases:
        with pytest.raises(exc) as info:
            vx.least_squares(ok, [0.0, 0.0], **kw)
        if text:
            assert text in str(info.value), kw
    assert vx.least_squares(ok, [0.0, 0.0], verbose=2, method="lm", loss="linear")["success"]
    with pytest.raises(TypeError, match="fun must be callable"):
        vx.least_squares(3, [0.0])
    with pytest.raises(TypeError, match="x0 must be a sequence"):
        vx.least_squares(ok, 1.0)
    with pytest.raises(TypeError, match="x0 elements must be numbers"):
        vx.least_squares(ok, [0.0, "1"])
    with pytest.raises(ValueError, match="^LMOptimize: params_initial is empty$"):
        vx.least_squares(ok, [])
    never = lambda x: pytest.fail("evaluated")
    with pytest.raises(ValueError, match="x0 must be finite"):
        vx.least_squares(never, [0.0, math.nan])
    with pytest.raises(ValueError, match="number of residuals is less than the number"):
        vx.least_squares(lambda x: [x[0] + x[1]], [0.0, 0.0])


def test_residual_failures_keep_their_texts():
    n = {"calls": 0}

    def shrinking(x):
        n["calls"] += 1
        return [x[0] - 1, x[1]] if n["calls"] < 4 else [x[0] - 1]

    with pytest.raises(ValueError) as info:
        vx.least_squares(shrinking, [0.0, 0.0])
    assert str(info.value) == ("least_squares: residuals returned 1 values, but 2 on the first "
                               "call -- the residual count must not change")
    with pytest.raises(ValueError) as info:
        vx.least_squares(lambda x: [x[0], x[1], 0.0], [0.0, 0.0], num_residuals=2)
    assert "residuals returned 3 values, but num_residuals declared 2" in str(info.value)
    with pytest.raises(ValueError) as info:
        vx.least_squares(lambda x: [math.inf, x[1]], [0.0, 0.0])
    assert str(info.value) == ("least_squares: residual element 0 is not finite (inf) at the "
                               "initial point")
    with pytest.raises(ValueError, match="least_squares: residual element 1 is not a number"):
        vx.least_squares(lambda x: [x[0], "b"], [0.0, 0.0])
    for number in (1.0, 5, None):
        with pytest.raises(ValueError) as info:
            vx.least_squares(lambda x: number, [0.0])
        assert str(info.value) == "least_squares: residuals must return a sequence"
    # Infinite residuals later in the solve raise nothing.
    r = vx.least_squares(lambda x: [x[0] - 1 if x[0] < 0.5 else math.inf, x[1]], [0.0, 0.0])
    assert r["status"] >= -1


@pytest.mark.parametrize("after", [0, 1, 5, 30])
def test_an_exception_of_the_residuals_reaches_the_caller_as_itself(after):
    n = {"calls": 0}

    class Broken(Exception):
        pass

    def fun(x):
        n["calls"] += 1
        if n["calls"] > after:
            raise Broken("call %d" % n["calls"])
        return rosenbrock(1.0)(x)

    with pytest.raises(Broken, match="call %d" % (after + 1)):
        vx.least_squares(fun, [-1.2, 1.0])
    with pytest.raises(KeyError):
        vx.least_squares(lambda x: {}["missing"], [0.0])


def test_recording_leaves_an_lm_block_that_refits_and_differentiates():
    with recording() as k:
        p = vx.idouble(1.0)
        a = p.mark_as_input()
        calls = []

        def fun(x):
            calls.append(type(x[0]))
            return rosenbrock(p)(x)

        r = vx.least_squares(fun, [-1.2, 1.0])
        assert all(isinstance(v, vx.idouble) for v in r["x"])
        assert calls.count(vx.idouble) == 1 and calls[-1] is vx.idouble  # the recording pass
        np.testing.assert_allclose([float(v) for v in r["x"]], [1.0, 1.0], rtol=1e-6)
        res = [v.mark_as_output() for v in r["x"]]
    assert block_paths(k) == ["top", "top/lm"]
    ws = k.create_workspace("scalar")
    for pv in (1.0, 1.5, -0.5):
        ws.set_val(a, pv)
        ws.forward()
        assert not ws.is_any_error()
        assert ws.val(res[0]) == pytest.approx(pv, rel=1e-6)
        assert ws.val(res[1]) == pytest.approx(pv * pv, rel=1e-6)
        ws.set_diff(res[1], 1.0)
        ws.reverse()
        # a zero-residual fit: the Gauss-Newton adjoint is the exact derivative 2 p
        assert ws.diff(a) == pytest.approx(2 * pv, rel=1e-6)
    values, derivs = vx.evaluate_core(k, {res[1]: [a]}, {a: np.linspace(0.5, 2.0, 9)}, 2)
    np.testing.assert_allclose(values[res[1]], np.linspace(0.5, 2.0, 9) ** 2, rtol=1e-6)
    np.testing.assert_allclose(derivs[res[1]][a], 2 * np.linspace(0.5, 2.0, 9), rtol=1e-6)


def test_replays_refit_from_the_record_time_solution_not_from_x0():
    """From x0 = 1.4 the fit of sin(q) = 0 reaches -pi; a replay starts there:
    one iteration on the record-time data, and at sin(q) = 0.5 the minimum
    next to -pi, where a fresh fit from 1.4 finds pi / 6."""
    with recording() as k:
        y = vx.idouble(0.0)
        a = y.mark_as_input()
        r = vx.least_squares(lambda q: [vx.math.sin(q[0]) - y], [1.4])
        assert float(r["x"][0]) == pytest.approx(-math.pi, rel=1e-12)
        res = r["x"][0].mark_as_output()
    ws = k.create_workspace("scalar")
    ws.set_val(a, 0.0)
    ws.forward()
    state = k.block_states(ws)["top/lm"]
    assert state["iterations"] == [1.0] and state["status"][0] > 0
    ws.set_val(a, 0.5)
    ws.forward()
    assert not ws.is_any_error()
    assert ws.val(res) == pytest.approx(-7 * math.pi / 6, rel=1e-10)
    fresh = vx.least_squares(lambda q: [math.sin(q[0]) - 0.5], [1.4])["x"][0]
    assert fresh == pytest.approx(math.pi / 6, rel=1e-10)


def test_a_constant_residual_is_recorded_and_travels_as_bytes():
    with recording() as k:
        p = vx.idouble(2.0)
        a = p.mark_as_input()
        r = vx.least_squares(lambda x: [x[0] - p, 0.5], [0.0])
        res = r["x"][0].mark_as_output()
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    for kernel in (k, loaded):
        ws = kernel.create_workspace("scalar")
        ws.set_val(a, 3.0)
        ws.forward()
        assert ws.val(res) == pytest.approx(3.0, rel=1e-7)
        ws.set_diff(res, 1.0)
        ws.reverse()
        assert ws.diff(a) == pytest.approx(1.0, rel=1e-7)


def test_a_failed_recording_pass_raises_and_marks_the_block():
    with recording() as k:
        p = vx.idouble(2.0)
        a = p.mark_as_input()
        before = (p * 3).mark_as_output()

        def fun(x):
            if isinstance(x[0], vx.idouble):
                raise RuntimeError("no recording today")
            return [x[0] - 2.0]

        with pytest.raises(RuntimeError, match="no recording today"):
            vx.least_squares(fun, [0.0])
        assert vx.is_recording()
    assert block_paths(k) == ["top", "top/lm"]
    ws = k.create_workspace("scalar")
    ws.set_val(a, 3.0)
    ws.forward()
    assert ws.val(before) == 9.0
    assert ws.is_any_error()  # the unusable block fails every lane
