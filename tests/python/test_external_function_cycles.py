"""external_function and the cycle collector: the kernel that recorded a
block shows the collector the block's callbacks, on whichever of its tapes
the block is, so an object that holds its kernel and passes its own methods
as the callbacks is collected, and one still in use is not."""
import ctypes
import gc
import subprocess
import sys
import weakref

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording


class Pricer:
    """Holds its kernel and a workspace, and records its own bound methods
    as f and df of one block: y = ext(x)[0] + x with ext(x) = [s * x**2].
    With collect, f runs the cycle collector at every call."""

    def __init__(self, scale=1.0, collect=False):
        self.scale = scale
        self.collect = collect
        self.kernel = vx.Functions()
        self.record()
        self.ws = self.kernel.create_workspace()

    def record(self):
        self.kernel.start_recording()
        try:
            x = vx.idouble(1.0)
            self.a = x.mark_as_input()
            (u,) = vx.external_function([x], self.f, self.df, "pricer")
            self.r = (u + x).mark_as_output()
        finally:
            self.kernel.stop_recording()

    def f(self, v):
        if self.collect:
            gc.collect()
        return [self.scale * v[0] ** 2]

    def df(self, v):
        return [[2 * self.scale * v[0]]]


# Values and derivatives of Pricer(3.0) are exact in binary at these points.
XS = [0.5, 1.5, -2.0, 3.0]
PRICES = [(3 * x * x + x, 6 * x + 1) for x in XS]


def prices(threads, r, a, kernel=None, ws=None):
    """[(value, derivative)] at XS on the workspace (threads None) or
    through evaluate_core on the kernel."""
    if threads is None:
        out = []
        for x in XS:
            ws.set_val(a, x)
            ws.forward()
            ws.set_diff(r, 1.0)
            ws.reverse()
            out.append((ws.val(r), ws.diff(a)))
        return out
    values, derivs = vx.evaluate_core(kernel, {r: [a]}, {a: np.array(XS)}, threads)
    return list(zip(values[r].tolist(), derivs[r][a].tolist()))


def use(p, how):
    if how == "replayed":
        assert prices(None, p.r, p.a, ws=p.ws) == [(x * x + x, 2 * x + 1) for x in XS]
    elif how == "evaluated":
        assert prices(4, p.r, p.a, kernel=p.kernel) == [(x * x + x, 2 * x + 1) for x in XS]


@pytest.mark.parametrize("how", ["unused", "replayed", "evaluated"])
def test_pricers_that_their_kernels_refer_back_to_are_collected(how):
    refs = []
    for _ in range(200):
        p = Pricer()
        use(p, how)
        refs.append((weakref.ref(p), weakref.ref(p.ws)))
    del p
    gc.collect()
    assert [(p(), ws()) for p, ws in refs if p() is not None or ws() is not None] == []


@pytest.mark.parametrize("replace", ["new-recording", "load_tape"])
def test_a_pricer_whose_kernel_replaced_the_tape_of_a_live_workspace_is_collected(replace):
    p = Pricer()
    p.old_ws = p.ws
    if replace == "new-recording":
        p.record()  # a second block on the new tape, with new bound methods
    else:
        p.kernel.load_tape(Pricer().kernel.save_tape())
    p.ws = p.kernel.create_workspace()
    with pytest.raises(RuntimeError, match="tape was replaced"):
        p.old_ws.forward()
    refs = [weakref.ref(o) for o in (p, p.old_ws, p.ws)]
    del p
    gc.collect()
    assert [r() for r in refs] == [None, None, None]


@pytest.mark.parametrize("collect", [False, True], ids=["plain", "collect-in-f"])
@pytest.mark.parametrize("held", ["pricer", "kernel-or-workspace"])
@pytest.mark.parametrize("threads", [None, 1, 4], ids=["workspace", "evaluate-1", "evaluate-4"])
def test_a_pricer_in_use_replays_after_a_collection(threads, held, collect):
    # Held through its kernel or workspace alone, the pricer is reached only
    # through the block's callbacks; f may run the collector mid-replay, on
    # evaluate_core's workers too.
    p = Pricer(3.0, collect)
    r, a, kernel, ws = p.r, p.a, p.kernel, p.ws
    alive = weakref.ref(p)
    if held != "pricer":
        del p
        if threads is None:
            del kernel
        else:
            del ws
    gc.collect()
    assert alive() is not None
    assert prices(threads, r, a, kernel=alive().kernel, ws=alive().ws) == PRICES
    assert alive() is not None


def self_referring_callbacks():
    """f and df in a cycle of their own, which only the block holds from
    outside once they are returned."""
    state = {}

    def f(v):
        return [state["scale"] * v[0] ** 2]

    def df(v):
        return [[2 * state["scale"] * v[0]]]

    state.update(scale=3.0, f=f, df=df)
    return f, df


@pytest.mark.parametrize("threads", [None, 1, 4], ids=["workspace", "evaluate-1", "evaluate-4"])
def test_callbacks_that_only_a_tape_holds_live_as_long_as_the_tape(threads):
    f, df = self_referring_callbacks()
    alive = weakref.ref(f)
    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, df)
        r = (u + x).mark_as_output()
    del f, df
    ws = k.create_workspace()
    old_ws = k.create_workspace()
    gc.collect()
    assert prices(threads, r, a, kernel=k, ws=ws) == PRICES
    # A replaced tape that only a workspace holds keeps them too, and they
    # go with it.
    k.start_recording()
    k.stop_recording()
    del k, ws
    gc.collect()
    assert alive() is not None
    del old_ws
    gc.collect()
    assert alive() is None


class Squares:
    """A callable with state of its own, which a collection would clear."""

    def __init__(self):
        self.calls = 0

    def __call__(self, v):
        self.calls += 1
        return [v[0] ** 2]


def test_a_callback_held_outside_python_survives_the_collection_of_its_kernel():
    # The block's reference to f is shown to the collector once, by the
    # kernel, however many workspaces share the tape: counted once more, it
    # would cancel the reference held from C and f would be cleared.
    f = Squares()
    alive = weakref.ref(f)
    ctypes.pythonapi.Py_IncRef(ctypes.py_object(f))
    with recording() as k:
        x = vx.idouble(1.0)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[2 * v[0]]])
        u.mark_as_output()
    ws = k.create_workspace()
    ws.set_val(a, 2.0)
    ws.forward()
    cycle = [k, ws]
    cycle.append(cycle)
    del f, k, ws, cycle
    gc.collect()
    f = alive()
    assert f is not None and f.calls == 2
    ctypes.pythonapi.Py_DecRef(ctypes.py_object(f))


class Abandoned:
    """Opens a recording on its own kernel, records its own methods as the
    callbacks, and is dropped before the recording is stopped."""

    def __init__(self):
        self.kernel = vx.Functions()
        self.kernel.start_recording()
        x = vx.idouble(1.0)
        x.mark_as_input()
        vx.external_function([x], self.f, self.df)

    def f(self, v):
        return [v[0]]

    def df(self, v):
        return [[1.0]]


def test_a_kernel_dropped_in_its_recording_is_collected_and_the_recording_ends():
    alive = weakref.ref(Abandoned())
    assert vx.is_recording()
    gc.collect()
    if alive() is not None:  # leave the thread as the other tests want it
        alive().kernel.stop_recording()
    assert alive() is None and not vx.is_recording()


SHUTDOWN = """
import gc
import _vorx_ng as vx

class Pricer:
    def __init__(self):
        self.kernel = vx.Functions()
        self.record()
        self.old_ws = self.kernel.create_workspace()
        self.record()
        self.ws = self.kernel.create_workspace()

    def record(self):
        self.kernel.start_recording()
        x = vx.idouble(1.0)
        x.mark_as_input()
        vx.external_function([x], self.f, self.df)
        self.kernel.stop_recording()

    def f(self, v):
        return [v[0]]

    def df(self, v):
        return [[1.0]]

gc.disable()
kernel = Pricer().kernel  # the pricer in a cycle that only the exit meets
p = Pricer()
old_ws, ws = p.old_ws, p.ws
print("recorded")
"""


def test_kernels_and_workspaces_left_at_exit_are_torn_down_cleanly():
    # At exit the interpreter frees what is left, blocks and their kernels
    # among it, in no order of ours, after it stopped counting as running.
    out = subprocess.run([sys.executable, "-c", SHUTDOWN], capture_output=True, text=True)
    assert (out.returncode, out.stdout, out.stderr) == (0, "recorded\n", "")
