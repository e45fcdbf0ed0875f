"""Compiled reverse replays through Workspace.reverse and evaluate_core: each
tape is recorded twice, one copy compiled, and both replayed on the backend's
workspace kind. Values and gradients must be the same bytes, and the compiled
copy's forward and reverse must have run kernels."""
import platform

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import lane_work, needs_avx512, recording

X86 = platform.machine() in ("x86_64", "AMD64")

# Backends whose kernels build in milliseconds, with the kind they serve.
BACKENDS = ([("jit", "avx2"), ("jit-scalar", "scalar"),
             pytest.param("avx512", "avx512", marks=needs_avx512)] if X86
            else [("arm64-jit", "arm64")])


def exp_chain():
    """acc = exp(acc * 0.001) + x, 3000 times: one long segment, no block."""
    with recording() as k:
        x = vx.idouble(0.5)
        ax = x.mark_as_input()
        acc = x
        for _ in range(3000):
            acc = vx.math.exp(acc * 0.001) + x
        y = acc.mark_as_output()
    return k, [ax], [y]


def exp_chain_inputs(n, shift):
    return [np.linspace(-1.0, 1.0, n) + shift]


def newton():
    """A Newton block for the root r of r^3 + u r - q (u = p q) between
    stretches of math that use its inputs; the root is an output itself and
    feeds another one."""
    with recording() as k:
        p, q = vx.idouble(1.3), vx.idouble(0.7)
        ap, aq = p.mark_as_input(), q.mark_as_input()
        u = p * q
        t = vx.math.exp(u * 0.5) + vx.math.sin(p) / q
        r = vx.root_scalar(lambda x: x * x * x + u * x - q, x0=0.5, xtol=1e-14)
        y = (vx.math.exp(r * p) + t * u).mark_as_output()
        z = r.mark_as_output()
    return k, [ap, aq], [y, z]


def newton_inputs(n, shift):
    return [np.linspace(1.0, 2.0, n) + shift, np.linspace(0.9, 0.5, n)]


KNOTS = [1.0, 2.0, 3.5]


def curve():
    """Discount factors off four active zero rates, linearly interpolated
    through vx.lower_bound and vx.get at ten flow times that an active age
    shifts: lookups into lists of active values, each node met first through
    a lookup in the backward walk."""
    with recording() as k:
        rates = [vx.idouble(0.02 + 0.003 * i) for i in range(4)]
        args = [r.mark_as_input() for r in rates]
        age = vx.idouble(0.1)
        args.append(age.mark_as_input())
        times_l, times_r = [0.0] + KNOTS[:-1], KNOTS
        pv = 0.0
        for f in range(1, 11):
            t = 0.45 * f - age
            i = vx.lower_bound(KNOTS, t)
            t0, t1 = vx.get(times_l, i), vx.get(times_r, i)
            r0, r1 = vx.get(rates[:-1], i), vx.get(rates[1:], i)
            r = r0 + (r1 - r0) * ((t - t0) / (t1 - t0))
            pv = pv + vx.math.exp(-(r * t)) * (1.0 + 0.1 * f)
        y = lane_work(pv, age).mark_as_output()
    return k, args, [y]


def curve_inputs(n, shift):
    j = np.arange(n)
    return [0.02 + 0.003 * i + 0.001 * np.sin(j + i + shift) for i in range(4)] + \
        [0.9 * (j % 7) / 6.0 + shift]


SMILE_KNOTS = [0.7 + 0.05 * n for n in range(12)]


def smile():
    """Four calls' vols read from a 12-node smile computed from two inputs,
    at lower_bound(knots, K / S): the lanes leave most nodes unpicked."""
    with recording() as k:
        s0, skew, spot = vx.idouble(0.2), vx.idouble(-0.3), vx.idouble(100.0)
        args = [s0.mark_as_input(), skew.mark_as_input(), spot.mark_as_input()]
        grid = [s0 + skew * ((n - 5) * 0.01) for n in range(12)]
        v = 0.0
        for i in range(4):
            vol = vx.get(grid, vx.lower_bound(SMILE_KNOTS, (85.0 + 10.0 * i) / spot))
            v = v + vol * vol * spot * (1.0 + i)
        y = lane_work(v, s0).mark_as_output()
    return k, args, [y]


def smile_inputs(n, shift):
    j = np.arange(n)
    return [0.2 + 0.01 * np.sin(j + shift), -0.3 + 0.1 * np.cos(j), 90.0 + 5.0 * (j % 7) + shift]


def small_lists():
    """{sqrt(x - 1), x * w, exp(w), w - x} at a per-lane index, x = 1 and
    the index never 0 (sqrt's partial is infinite there); then a list in
    the slots the first one's elements leave when they are freed."""
    with recording() as k:
        x, w, z = vx.idouble(1.0), vx.idouble(0.75), vx.idouble(1.0)
        args = [x.mark_as_input(), w.mark_as_input(), z.mark_as_input()]
        i = vx.lower_bound([0.5, 1.5, 2.5], z)
        first = [vx.math.sqrt(x - 1.0), x * w, vx.math.exp(w), w - x]
        y1 = vx.get(first, i) * w
        del first
        second = [w * w, x + w]
        y2 = vx.get(second, vx.lower_bound([1.5], z))
        y = lane_work(y1 + y2 * 2.5, x).mark_as_output()
    return k, args, [y]


def small_lists_inputs(n, shift):
    j = np.arange(n)
    return [np.ones(n), 0.75 + 0.1 * np.sin(j + shift), 0.6 + (j % 5) * 0.5 + shift]


TAPES = [(exp_chain, exp_chain_inputs, "exp-chain"), (newton, newton_inputs, "newton"),
         (curve, curve_inputs, "curve"), (smile, smile_inputs, "computed-smile"),
         (small_lists, small_lists_inputs, "computed-lists")]


def tape_cases():
    """Every tape on every backend, but Newton blocks on the AVX-512 kind,
    which they do not serve (create_workspace refuses that pair)."""
    for b in BACKENDS:
        backend, kind = b.values if hasattr(b, "values") else b
        marks = b.marks if hasattr(b, "values") else ()
        for record, inputs, name in TAPES:
            if record is newton and kind == "avx512":
                continue
            yield pytest.param(record, inputs, backend, kind, marks=marks, id=f"{backend}-{name}")


TAPE_CASES = list(tape_cases())


def compiled_pair(record, backend):
    """The same tape recorded twice: as it is, and compiled for backend."""
    plain, args, outs = record()
    compiled, _, _ = record()
    info = compiled.compile(backend)
    assert info["unavailable"] is None
    assert info["forward_kernels"] >= 1 and info["reverse_kernels"] >= 1
    return plain, compiled, args, outs


def as_bytes(cells):
    return np.asarray(cells, dtype=np.float64).tobytes()


@pytest.mark.parametrize("record, inputs, backend, kind", TAPE_CASES)
def test_workspace_reverse_runs_kernels_with_the_interpreters_bits(record, inputs, backend,
                                                                    kind):
    plain, compiled, args, outs = compiled_pair(record, backend)
    spaces = {k: k.create_workspace(kind) for k in (plain, compiled)}
    lanes = spaces[plain].lanes
    # Rounds on the same workspaces: the later ones meet the planes and seed
    # states the earlier ones left. Each output gets its own seed per lane.
    for round_ in range(3):
        seen = {}
        for k, ws in spaces.items():
            for a, column in zip(args, inputs(lanes, 0.1 * round_)):
                ws.set_val(a, column.tolist() if lanes > 1 else float(column[0]))
            ws.forward()
            for i, o in enumerate(outs):
                seeds = [1.0 + 0.5 * i - 0.25 * lane for lane in range(lanes)]
                ws.set_diff(o, seeds if lanes > 1 else seeds[0])
            ws.reverse()
            seen[k] = ([as_bytes(ws.val(o)) for o in outs] + [as_bytes(ws.diff(a)) for a in args])
            used = (k.last_forward_used_compiled(), k.last_reverse_used_compiled())
            assert used == ((True, True) if k is compiled else (False, False)), round_
        assert seen[compiled] == seen[plain], round_


@pytest.mark.parametrize("record, inputs, backend, kind", TAPE_CASES)
@pytest.mark.parametrize("threads", [1, 3])
def test_evaluate_core_runs_kernels_with_the_interpreters_bits(record, inputs, backend, kind,
                                                               threads):
    plain, compiled, args, outs = compiled_pair(record, backend)
    columns = dict(zip(args, inputs(37, 0.0)))   # 37: the last chunk fills part of its lanes
    request = {o: args for o in outs}
    want = vx.evaluate_core(plain, request, columns, threads, kind)
    assert (plain.last_forward_used_compiled(), plain.last_reverse_used_compiled()) == (False, False)
    got = vx.evaluate_core(compiled, request, columns, threads, kind)
    assert compiled.last_forward_used_compiled() is True
    assert compiled.last_reverse_used_compiled() is True
    for o in outs:
        assert got[0][o].tobytes() == want[0][o].tobytes()
        for a in args:
            assert got[1][o][a].tobytes() == want[1][o][a].tobytes()


GRID_EXPIRIES = [0.25, 0.5, 1.0, 2.0]
GRID_MONEYNESS = [0.7 + 0.05 * k for k in range(14)]


def grid():
    """Six calls' vols interpolated bilinearly in a grid of 4 expiries x 14
    strikes computed from three inputs: the cell's corners through
    vx.get at e * 14 + k from vx.lower_bound over expiries (shifted by an
    active age) and moneyness K / S. The grid is long enough for four lanes
    to read it lane by lane."""
    with recording() as k:
        s0, skew, spot, age = vx.idouble(0.2), vx.idouble(-0.3), vx.idouble(100.0), vx.idouble(0.1)
        args = [s0.mark_as_input(), skew.mark_as_input(), spot.mark_as_input(), age.mark_as_input()]
        cols = len(GRID_MONEYNESS)
        vols = [s0 + skew * (m - 1.0) + (T * 0.01) for T in GRID_EXPIRIES for m in GRID_MONEYNESS]
        v = 0.0
        for i in range(6):
            T, m = 0.3 + 0.3 * i - age, (80.0 + 7.0 * i) / spot
            e = vx.lower_bound(GRID_EXPIRIES[1:-1], T)
            j = vx.lower_bound(GRID_MONEYNESS[1:-1], m)
            wt = (T - vx.get(GRID_EXPIRIES[:-1], e)) / (vx.get(GRID_EXPIRIES[1:], e) -
                                                         vx.get(GRID_EXPIRIES[:-1], e))
            wm = (m - vx.get(GRID_MONEYNESS[:-1], j)) / (vx.get(GRID_MONEYNESS[1:], j) -
                                                          vx.get(GRID_MONEYNESS[:-1], j))
            at = e * cols + j
            low = vx.get(vols, at) + (vx.get(vols, at + 1) - vx.get(vols, at)) * wm
            high = vx.get(vols, at + cols) + (vx.get(vols, at + cols + 1) - vx.get(vols, at + cols)) * wm
            vol = low + (high - low) * wt
            v = v + vol * vol * T * spot * (1.0 + i)
        y = v.mark_as_output()
    return k, args, [y]


def grid_inputs(n, shift):
    j = np.arange(n)
    return [0.2 + 0.01 * np.sin(j + shift), -0.3 + 0.1 * np.cos(j), 70.0 + 9.0 * (j % 9) + shift,
            0.05 * (j % 11) + shift]


@pytest.mark.parametrize("backend, kind", BACKENDS)
@pytest.mark.parametrize("threads", [1, 3])
def test_a_grid_read_through_bilinear_lookups_gives_the_interpreters_bits(backend, kind, threads):
    """Whether the reverse of this tape runs a kernel is the cost rule's
    choice per backend; its forward must, and both must give the
    interpreter's bytes, value alone and with the gradient."""
    plain, args, outs = grid()
    compiled, _, _ = grid()
    info = compiled.compile(backend)
    assert info["unavailable"] is None and info["forward_kernels"] >= 1
    columns = dict(zip(args, grid_inputs(37, 0.0)))
    for request in ({o: args for o in outs}, {o: [] for o in outs}):
        want = vx.evaluate_core(plain, request, columns, threads, kind)
        got = vx.evaluate_core(compiled, request, columns, threads, kind)
        assert compiled.last_forward_used_compiled() is True
        for o in outs:
            assert got[0][o].tobytes() == want[0][o].tobytes()
            for a in request[o]:
                assert got[1][o][a].tobytes() == want[1][o][a].tobytes()


# The backends of compile() by name, each with the kind its kernels serve
# ("auto" picks the host's vector JIT, the kind "auto" its vector kind).
DIFF_PARAMETER_BACKENDS = ([("jit", "avx2"), ("auto", "auto"), ("jit-scalar", "scalar"),
                            pytest.param("avx512", "avx512", marks=needs_avx512)] if X86
                           else [("arm64-jit", "arm64"), ("auto", "auto"),
                                 ("jit-scalar", "scalar")])


def diff_parameter(k0):
    """y = 2k + exp(s k) + k k / s with k a diff parameter (its value frozen
    at k0, its adjoint per lane) and s a per-lane input."""
    with recording() as f:
        k, s = vx.idouble(k0), vx.idouble(1.0)
        hk, hs = k.mark_as_diff(), s.mark_as_input()
        y = (2.0 * k + vx.math.exp(s * k) + k * k / s).mark_as_output()
    return f, hk, hs, y


def diff_parameter_pair(k0, backend):
    plain, hk, hs, y = diff_parameter(k0)
    compiled, _, _, _ = diff_parameter(k0)
    info = compiled.compile(backend)
    assert info["unavailable"] is None
    assert info["forward_kernels"] >= 1 and info["reverse_kernels"] >= 1
    return plain, compiled, hk, hs, y


@pytest.mark.parametrize("k0", [0.75, -1.25])
@pytest.mark.parametrize("backend, kind", DIFF_PARAMETER_BACKENDS)
def test_a_diff_parameter_gets_its_gradient_from_the_kernels(k0, backend, kind):
    plain, compiled, hk, hs, y = diff_parameter_pair(k0, backend)
    seen = {}
    for f in (plain, compiled):
        ws = f.create_workspace(kind)
        lanes = ws.lanes
        s = [0.5 + 0.375 * lane for lane in range(lanes)]
        seeds = [1.0 - 0.25 * lane for lane in range(lanes)]
        ws.set_val(hs, s if lanes > 1 else s[0])
        ws.forward()
        ws.set_diff(y, seeds if lanes > 1 else seeds[0])
        ws.reverse()
        assert f.last_reverse_used_compiled() is (f is compiled)
        seen[f] = [as_bytes(ws.val(y)), as_bytes(ws.diff(hk)), as_bytes(ws.diff(hs))]
        # dy/dk = 2 + s exp(s k) + 2 k / s, seeded, in every lane.
        dk = np.atleast_1d(ws.diff(hk))
        want = [g * (2.0 + x * np.exp(x * k0) + 2.0 * k0 / x) for g, x in zip(seeds, s)]
        assert np.allclose(dk, want, rtol=1e-14, atol=0.0), (f is compiled, dk, want)
    assert seen[compiled] == seen[plain]


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("backend, kind", DIFF_PARAMETER_BACKENDS)
def test_evaluate_core_gives_a_diff_parameter_its_gradient_from_the_kernels(backend, kind,
                                                                            threads):
    k0 = 0.75
    plain, compiled, hk, hs, y = diff_parameter_pair(k0, backend)
    s = np.linspace(0.5, 2.0, 37)   # 37: the last chunk fills part of its lanes
    want = vx.evaluate_core(plain, {y: [hk, hs]}, {hs: s}, threads, kind)
    assert plain.last_reverse_used_compiled() is False
    got = vx.evaluate_core(compiled, {y: [hk, hs]}, {hs: s}, threads, kind)
    assert compiled.last_forward_used_compiled() is True
    assert compiled.last_reverse_used_compiled() is True
    assert got[0][y].tobytes() == want[0][y].tobytes()
    for a in (hk, hs):
        assert got[1][y][a].tobytes() == want[1][y][a].tobytes()
    assert np.allclose(got[1][y][hk], 2.0 + s * np.exp(s * k0) + 2.0 * k0 / s, rtol=1e-14, atol=0.0)
