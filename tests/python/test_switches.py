"""Switch registry rows: Functions.cmp_switches() and the CmpSwitch type."""
import ctypes
import re

import pytest

import _vorx_ng as vx
from conftest import core_library, recording

LIB = core_library()


def record_switches(switches, **options):
    """x = 2 and y = 5: x > 1, max(x, y), abs(x - 3), min(3, x)."""
    k = vx.Functions()
    k.start_recording(register_switches=switches, **options)
    try:
        x = vx.idouble(2.0)
        xa = x.mark_as_input()
        y = vx.idouble(5.0)
        ya = y.mark_as_input()
        c = x > 1.0
        m = vx.math.max(x, y)
        a = abs(x - 3)
        n = vx.math.min(3.0, x)
        slots = [c.var_index(), m.var_index(), a.var_index(), n.var_index()]
        res = (m + a + n).mark_as_output()
    finally:
        k.stop_recording()
    return k, (xa, ya), res, slots


def test_no_rows_without_a_tape_or_registration():
    assert vx.Functions().cmp_switches() == []
    assert record_switches(None)[0].cmp_switches() == []
    with recording(register_switches=True) as f:
        x = vx.idouble(1.0)
        x.mark_as_input()
        x > 0.0
        assert f.cmp_switches() == []     # not sealed yet


def test_rows_of_every_class():
    k, (xa, ya), res, slots = record_switches(True)
    rows = k.cmp_switches()
    assert [(r.op, r.origin, r.a_is_const, r.b_is_const, r.is_assert, r.g_record)
            for r in rows] == [
        ("gt", "jump", False, True, False, 1.0),     # x - 1
        ("max", "kink", False, False, False, -3.0),  # x - y
        ("abs", "kink", False, False, False, -1.0),  # x - 3
        ("min", "kink", True, False, False, 1.0),    # 3 - x
    ]
    assert [r.result_varidx for r in rows] == slots
    entries = [r.entry_index for r in rows]
    assert entries == sorted(entries) and len(set(entries)) == 4
    assert all(r.source is None for r in rows)
    assert all(type(r) is vx.CmpSwitch for r in rows)
    # Each g is an output: its value is the signed distance, its gradient the normal.
    assert rows[0].g == vx.Result(rows[0].g.var_idx())
    ws = k.create_workspace()
    ws.set_val(xa, 0.5)
    ws.set_val(ya, 5.0)
    ws.forward()
    assert [ws.val(r.g) for r in rows] == [-0.5, 0.5 - 5.0, -2.5, 2.5]
    ws.set_diff(rows[3].g, 1.0)
    ws.reverse()
    assert ws.diff(xa) == -1.0


@pytest.mark.parametrize("switches, ops", [("jump", ["gt"]), ("kink", ["max", "abs", "min"])])
def test_one_class_only(switches, ops):
    k = record_switches(switches)[0]
    assert [r.op for r in k.cmp_switches()] == ops


def test_rows_travel_with_saved_tapes():
    k = record_switches(True)[0]
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    assert [repr(r) for r in loaded.cmp_switches()] == [repr(r) for r in k.cmp_switches()]


def test_repr_and_immutability():
    row = record_switches("jump")[0].cmp_switches()[0]
    assert re.fullmatch(
        r"CmpSwitch\(op='gt', origin='jump', g=Res\(RD\[\d+\]\), a_is_const=False, "
        r"b_is_const=True, is_assert=False, g_record=1\.0, result_varidx=\d+, "
        r"entry_index=0, source=None\)", repr(row))
    with pytest.raises(AttributeError):
        row.op = "lt"
    with pytest.raises(TypeError):
        vx.CmpSwitch()
    assert vx.CmpSwitch.__doc__.startswith("CmpSwitch -- one row of the switch registry")
    assert vx.CmpSwitch.g.__doc__.startswith("Result \u2014 the switch function.")


class Location(ctypes.Structure):
    _fields_ = [("file", ctypes.c_char_p), ("line", ctypes.c_uint32),
                ("column", ctypes.c_uint32), ("function", ctypes.c_char_p)] + [
        (name, ctypes.c_char_p) for name in ("d1", "d2", "d3", "d4", "name", "d5")] + [
        ("tag", ctypes.c_uint32), ("reserved", ctypes.c_uint32), ("d6", ctypes.c_char_p)]


# The core keeps location records by address: they live as long as the module.
LOCATIONS = [Location(b"model.c", 12, 7, b"price"), Location(b"model.c", 13, 0, None),
             Location(None, 14, 3, b"")]


def test_source_locations_of_located_rows():
    x, one, out = ctypes.c_double(2.0), ctypes.c_double(1.0), ctypes.c_ubyte()
    with recording(register_switches="jump", trace=True) as k:
        LIB.CVORXNG_MarkAsInput(ctypes.byref(x))
        for loc in LOCATIONS:
            LIB.CVORXNG_CmpGT_DBG(ctypes.byref(x), ctypes.byref(one), ctypes.byref(out),
                                  ctypes.byref(loc))
    assert [r.source for r in k.cmp_switches()] == [
        "model.c:12:7 (price)", "model.c:13", "<unknown>:14:3"]


def test_traced_python_rows_name_their_line():
    k = record_switches("jump", trace=True)[0]
    (row,) = k.cmp_switches()
    assert re.fullmatch(r".*test_switches\.py:\d+ \(record_switches\)", row.source)
