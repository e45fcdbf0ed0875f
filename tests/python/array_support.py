"""Helpers of the array tests: recording a function of active arrays and
checking its replayed values and gradients against NumPy on floats."""
import numpy as np

import _vorx_ng as vx
from conftest import recording


def same_floats(got, want):
    """Bit-for-bit equality of two float sequences (NaN equal to NaN)."""
    got = np.asarray(got, dtype=float)
    want = np.asarray(want, dtype=float)
    return got.shape == want.shape and got.tobytes() == want.tobytes()


def as_list(result):
    """The values of an ArrayNG, idouble or float result as a list of floats."""
    if isinstance(result, vx.ArrayNG):
        return list(np.asarray(result))
    return [float(result)]


class Recorded:
    """fn(*arrays) recorded once on active ArrayNG inputs of the given values,
    every output element marked; replays on a scalar workspace."""

    def __init__(self, fn, *values, trace=False):
        self.fn = fn
        with recording(trace=trace) as f:
            arrays = [vx.ArrayNG(np.asarray(v, dtype=float)) for v in values]
            self.args = [a.mark_as_input() for a in arrays]
            out = fn(*arrays)
            if isinstance(out, vx.ArrayNG):
                self.results = out.mark_as_output()
            else:
                self.results = [out.mark_as_output()]
        self.functions = f
        self.ws = f.create_workspace("scalar")

    def _set(self, values):
        for handles, v in zip(self.args, values):
            for h, x in zip(handles, np.asarray(v, dtype=float)):
                self.ws.set_val(h, float(x))

    def values(self, *values):
        self._set(values)
        self.ws.forward()
        return [self.ws.val(r) for r in self.results]

    def gradient(self, *values, seed=None):
        """Adjoints of every input element for the output seeds (default all 1)."""
        self.values(*values)
        seed = [1.0] * len(self.results) if seed is None else seed
        for r, s in zip(self.results, seed):
            self.ws.set_diff(r, float(s))
        self.ws.reverse()
        return [[self.ws.diff(h) for h in handles] for handles in self.args]


def central_differences(fn, values, seed=None, h=1e-6):
    """d(seed . fn)/d(each element) of a NumPy function by central differences."""
    values = [np.asarray(v, dtype=float) for v in values]
    out = np.atleast_1d(fn(*values))
    seed = np.ones(out.shape) if seed is None else np.asarray(seed, dtype=float)
    grads = []
    for k, v in enumerate(values):
        g = []
        for i in range(v.size):
            up = [w.copy() for w in values]
            down = [w.copy() for w in values]
            up[k][i] += h
            down[k][i] -= h
            diff = np.atleast_1d(fn(*up)) - np.atleast_1d(fn(*down))
            g.append(float(np.dot(seed, diff)) / (2 * h))
        grads.append(g)
    return grads


def check_replay(fn, record_at, replay_at, rel=1e-6, abs_=1e-7, trace=False, untraced=0):
    """Records fn at record_at, replays at replay_at: values equal NumPy's on
    floats (to rounding), gradients equal central differences. A traced
    recording must also cite a source line for every entry but untraced."""
    rec = Recorded(fn, *record_at, trace=trace)
    if trace:
        n = vx._tape_stats(rec.functions)[0]
        cited = f"entries with source attribution | {n - untraced} / {n}"
        assert cited in rec.functions.trace_report(source=False)
    want = np.atleast_1d(fn(*[np.asarray(v, dtype=float) for v in replay_at]))
    got = rec.values(*replay_at)
    np.testing.assert_allclose(got, want, rtol=1e-14, atol=0)
    grads = rec.gradient(*replay_at)
    fd = central_differences(fn, replay_at)
    for g, d in zip(grads, fd):
        np.testing.assert_allclose(g, d, rtol=rel, atol=abs_)
    return rec


def array_entries(body, n=3):
    """Tape entries recorded by body(a) with a an input ArrayNG of n elements."""
    with recording() as f:
        a = vx.ArrayNG(np.linspace(0.5, 2.0, n))
        a.mark_as_input()
        body(a)
    return vx._tape_stats(f)[0]
