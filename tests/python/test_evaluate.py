"""evaluate_core: batches packed into lanes, chunks per thread, results equal
to a loop of scalar replays, and the request and input checks."""
import platform

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording

X86 = platform.machine() in ("x86_64", "AMD64")
KINDS = ["scalar", "avx2", "avx512", "arm64"]


def two_input_kernel():
    """f = x*y + x*x/y, g = x - y, with x, y inputs."""
    with recording() as k:
        x, y = vx.idouble(1.0), vx.idouble(2.0)
        ax, ay = x.mark_as_input(), y.mark_as_input()
        f = (x * y + x * x / y).mark_as_output()
        g = (x - y).mark_as_output()
    return k, ax, ay, f, g


def scalar_loop(k, ax, ay, outs, xs, ys):
    """The same batch, one scalar replay per scenario and output."""
    ws = k.create_workspace("scalar")
    vals = {o: [] for o in outs}
    ders = {o: {ax: [], ay: []} for o in outs}
    for x, y in zip(xs, ys):
        for o in outs:
            ws.set_val(ax, x)
            ws.set_val(ay, y)
            ws.forward()
            vals[o].append(ws.val(o))
            ws.set_diff(o, 1.0)
            ws.reverse()
            ders[o][ax].append(ws.diff(ax))
            ders[o][ay].append(ws.diff(ay))
    return vals, ders


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("threads", [0, 1, 3, 8])
def test_batch_equals_scalar_replays_bit_for_bit(kind, threads):
    k, ax, ay, f, g = two_input_kernel()
    xs = np.linspace(-2.0, 3.0, 11)
    ys = np.array([0.5, 1.5, 2.5])  # shorter: its last element repeats
    y_full = np.concatenate([ys, np.full(8, ys[-1])])
    vals, ders = vx.evaluate_core(k, {f: [ax, ay], g: (ay,)}, {ax: xs, ay: ys}, threads, kind)
    want_v, want_d = scalar_loop(k, ax, ay, [f, g], xs, y_full)
    for o in (f, g):
        assert vals[o].dtype == np.float64 and vals[o].tolist() == want_v[o]
    assert set(ders[f]) == {ax, ay} and set(ders[g]) == {ay}
    assert ders[f][ax].tolist() == want_d[f][ax]
    assert ders[f][ay].tolist() == want_d[f][ay]
    assert ders[g][ay].tolist() == want_d[g][ay]


def test_scalar_inputs_and_empty_requests():
    k, ax, ay, f, g = two_input_kernel()
    assert vx.evaluate_core(k, {}, {ax: np.arange(10.0)}) == ({}, {})
    vals, ders = vx.evaluate_core(k, {f: []}, {ax: 2.0, ay: 3})
    assert vals[f].tolist() == [2.0 * 3.0 + 4.0 / 3.0] and ders[f] == {}


def test_repeated_argument_shares_one_array():
    k, ax, ay, f, g = two_input_kernel()
    vals, ders = vx.evaluate_core(k, {g: [ax, ax, ay]}, {ax: [1.0, 2.0], ay: 0.0}, 2, "avx2")
    assert ders[g][ax].tolist() == [1.0, 1.0] and ders[g][ay].tolist() == [-1.0, -1.0]


def test_int_output_and_int_input_column():
    with recording() as k:
        n = vx.iint(3)
        an = n.mark_as_input()
        x = vx.idouble(1.0)
        ax = x.mark_as_input()
        r = n.mark_as_output()
        f = (x * 2).mark_as_output()
    vals, ders = vx.evaluate_core(k, {r: [ax], f: [ax]},
                                  {an: np.array([1, 2, 3], dtype=np.uint8), ax: 1.5}, 2, "avx2")
    assert vals[r].dtype == np.int64 and vals[r].tolist() == [1, 2, 3]
    assert ders[r][ax].tolist() == [0.0, 0.0, 0.0] and ders[f][ax].tolist() == [2.0] * 3
    with pytest.raises(TypeError, match="an iint input takes integer or bool values, not an "
                                        "array of dtype kind 'f'"):
        vx.evaluate_core(k, {}, {an: np.array([1.5])})
    with pytest.raises(OverflowError, match="exceeds int64"):
        vx.evaluate_core(k, {}, {an: np.array([2**63], dtype=np.uint64)})


@pytest.mark.parametrize("args, error, text", [
    (("no kernel", {}, {}), TypeError, "expected a Functions kernel"),
    ((None, [], {}), TypeError, "request and inputs must be dicts"),
    ((None, {}, {1: 1.0}), TypeError, "inputs keys must be Arguments"),
    ((None, {1: []}, {}), TypeError, "request keys must be Results"),
    ((None, "F", {}), TypeError, "request lists must hold Arguments"),
    ((None, {}, "X0"), ValueError, "an input column is empty"),
    ((None, {}, {}, 1, "sse"), ValueError, "unknown workspace 'sse'"),
])
def test_request_and_input_errors(args, error, text):
    k, ax, ay, f, g = two_input_kernel()
    args = list(args)
    if args[0] is None:
        args[0] = k
    if args[1] == "F":
        args[1] = {f: [1]}
    if args[2] == "X0":
        args[2] = {ax: np.array([])}
    with pytest.raises(error, match=text):
        vx.evaluate_core(*args)


def test_handles_of_another_tape_are_refused():
    k, ax, ay, f, g = two_input_kernel()
    with recording():
        vs = [vx.idouble(float(i)) for i in range(8)]
        args = [v.mark_as_input() for v in vs]
        prod = vs[0]
        for v in vs[1:]:
            prod = prod * v
        big = prod.mark_as_output()
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        vx.evaluate_core(k, {}, {args[-1]: 1.0})
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        vx.evaluate_core(k, {big: []}, {ax: 1.0})
    with pytest.raises(ValueError, match="not a handle this kernel minted"):
        vx.evaluate_core(k, {f: [args[-1]]}, {ax: 1.0})


def test_a_kernel_without_a_sealed_tape_is_refused():
    # Never recorded, and recording: the handles are the recording's own,
    # the error names the state instead of the handles.
    with pytest.raises(RuntimeError, match=r"^evaluate_core: this Functions has no sealed tape "
                                           r"\(stop_recording\(\) first\)$"):
        vx.evaluate_core(vx.Functions(), {}, {})
    with recording() as k:
        x = vx.idouble(1.0)
        arg = x.mark_as_input()
        res = (x * 2.0).mark_as_output()
        with pytest.raises(RuntimeError, match="^evaluate_core: this Functions has no sealed"):
            vx.evaluate_core(k, {res: [arg]}, {arg: np.array([1.0, 2.0])})
    values, derivs = vx.evaluate_core(k, {res: [arg]}, {arg: np.array([1.0, 2.0])})
    assert values[res].tolist() == [2.0, 4.0] and derivs[res][arg].tolist() == [2.0, 2.0]


def test_kernel_freed_during_the_call_keeps_its_tape():
    k, ax, ay, f, g = two_input_kernel()
    # The call holds the tape itself: a kernel dropped by the caller still
    # evaluates, and a later recording on it does not disturb a finished run.
    vals, _ = vx.evaluate_core(k, {f: []}, {ax: np.arange(64.0), ay: 1.0}, 4)
    k.start_recording()
    k.stop_recording()
    assert vals[f][3] == 3.0 + 9.0
