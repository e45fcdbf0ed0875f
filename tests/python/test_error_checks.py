"""Recorded checks seen from Python: Workspace.errors and evaluate_core's
per-scenario failure report. The check is registered through the core's C
interface (ctypes) inside a Functions recording."""
import ctypes

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import core_library

LIB = core_library()


class Site(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("reserved", ctypes.c_uint8), ("condition", ctypes.c_void_p),
                ("file", ctypes.c_char_p), ("line", ctypes.c_uint16)]


class Item(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("type", ctypes.c_uint8), ("payload", ctypes.c_uint64)]


TEXT = ctypes.create_string_buffer(b"x too big: ")
FILE = ctypes.create_string_buffer(b"checked.py")


@pytest.fixture
def checked():
    """f = 2x with the check x < 3 whose message streams x."""
    x, lim, y = ctypes.c_double(1.0), ctypes.c_double(3.0), ctypes.c_double()
    ok = ctypes.c_ubyte()
    k = vx.Functions()
    k.start_recording()
    try:
        arg = vx.Argument(LIB.CVORXNG_MarkAsInput(ctypes.byref(x)))
        LIB.CVORXNG_CmpLT(ctypes.byref(x), ctypes.byref(lim), ctypes.byref(ok))
        ok.value = 1
        site = Site(0, ctypes.addressof(ok), ctypes.cast(FILE, ctypes.c_char_p), 7)
        items = (Item * 2)(Item(3, ctypes.addressof(TEXT)), Item(8, ctypes.addressof(x)))
        LIB.CVORXNG_RegisterErrorCheck(ctypes.byref(site), 2, items)
        LIB.CVORXNG_Mtc(ctypes.byref(x), ctypes.byref(y), ctypes.c_double(2.0))
        y.value = 2.0
        res = vx.Result(LIB.CVORXNG_MarkAsOutput(ctypes.byref(y)))
    finally:
        k.stop_recording()
    return k, arg, res


def test_workspace_errors_by_lane(checked):
    k, arg, res = checked
    assert k.get_error_checks_num() == 1
    ws = k.create_workspace("avx2")
    assert ws.errors() == [] and ws.errors(all_checks=True) == []   # no replay yet
    ws.set_val(arg, [1.0, 2.0, 5.0, 1.5])
    ws.forward()
    assert ws.is_any_error() and ws.is_any_error(lane=2) and not ws.is_any_error(lane=1)
    assert ws.errors() == [("checked.py", 7, "x too big: [1, 2, 5, 1.5]", True, "")]
    assert ws.errors(lane=1) == []
    assert ws.errors(all_checks=True, lane=1) == [("checked.py", 7, "x too big: 2", False, "")]
    assert ws.errors(lane=2)[0][2] == "x too big: 5"


@pytest.mark.parametrize("threads", [1, 3])
def test_evaluate_core_attributes_failures_to_scenarios(checked, threads):
    k, arg, res = checked
    xs = np.array([0.0, 1.0, 2.0, 4.0, 0.5, 1.0, 2.5, 9.0, 0.0, 1.0])
    with pytest.raises(vx.ComputeBlockError) as info:
        vx.evaluate_core(k, {res: [arg]}, {arg: xs}, threads, "avx2")
    err = info.value
    assert (err.first_scenario, err.scenarios) == (3, 2)
    assert err.values[res].tolist() == (2 * xs).tolist()
    assert err.derivs[res][arg].tolist() == [2.0] * 10
    values, _ = vx.evaluate_core(k, {res: []}, {arg: xs[:3]}, threads, "avx2")
    assert values[res].tolist() == [0.0, 2.0, 4.0]


def test_a_loaded_tape_keeps_its_checks(checked):
    k, arg, res = checked
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    assert loaded.get_error_checks_num() == 1
    ws = loaded.create_workspace("avx2")
    ws.set_val(arg, [1.0, 2.0, 5.0, 1.5])
    ws.forward()
    assert ws.errors() == [("checked.py", 7, "x too big: [1, 2, 5, 1.5]", True, "")]
