"""The _vorx_ng._C_API capsule, used from a small C extension module
(capsule_client.c) built here with the C compiler: wrapping and unwrapping
active values that live at the extension's own addresses."""
import contextlib
import ctypes
import importlib.util
import os
import shutil
import subprocess
import sysconfig

import pytest

import _vorx_ng as vx
from conftest import core_library, recording

LIB = core_library()
LIB.CVORXNG_Ctl_BoolIsRandom.restype = ctypes.c_int32
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
D, B, I = 0, 1, 2


@pytest.fixture(scope="module")
def ext(tmp_path_factory):
    cc = shutil.which(os.environ.get("CC", "cc"))
    if not cc:
        pytest.skip("no C compiler")
    out = str(tmp_path_factory.mktemp("capsule") / "capsule_client.abi3.so")
    subprocess.run([cc, "-shared", "-fPIC", "-O1", "-Wall", "-Werror",
                    "-I" + sysconfig.get_paths()["include"],
                    "-I" + os.path.join(REPO, "python", "include"),
                    "-o", out, os.path.join(HERE, "capsule_client.c")], check=True,
                   env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
    spec = importlib.util.spec_from_file_location("capsule_client", out)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def var_idx(ext, kind, i):
    return LIB.CVORXNG_Ctl_GetVarIdx(ctypes.c_void_p(ext.address(kind, i)))


def test_table_version_and_checks(ext):
    assert ext.version() == 2

    class Sub(vx.idouble):
        pass

    for kind, yes, no in [(D, [vx.idouble(1.0), Sub(2.0)], [1.0, vx.iint(1), vx.ibool(True)]),
                          (B, [vx.ibool(False)], [True, vx.idouble(1.0)]),
                          (I, [vx.iint(3)], [3, vx.idouble(3.0)])]:
        assert [ext.check(kind, o) for o in yes] == [1] * len(yes)
        assert [ext.check(kind, o) for o in no] == [0] * len(no)


def test_plain_values_outside_a_recording(ext):
    ext.set(D, 0, 1.25)
    ext.set(B, 0, 1)
    ext.set(I, 0, -7)
    values = [ext.to_object(D, 0), ext.to_object(B, 0), ext.to_object(I, 0)]
    assert values == [1.25, True, -7]
    assert [type(v) for v in values] == [float, bool, int]
    made = [ext.from_slot(D, 0), ext.from_slot(B, 0), ext.from_slot(I, 0)]
    assert [type(v) for v in made] == [vx.idouble, vx.ibool, vx.iint]
    assert [v.val() for v in made] == [1.25, True, -7]
    ext.assign(D, 0, 2.5)
    ext.assign(B, 0, 0)
    ext.assign(I, 0, vx.iint(9))
    assert [ext.value(D, 0), ext.value(B, 0), ext.value(I, 0)] == [2.5, 0, 9]


def test_a_bound_slot_moves_onto_the_object(ext):
    ext.set(D, 1, 3.0)
    with recording():
        v = LIB.CVORXNG_MarkAsInput(ctypes.c_void_p(ext.address(D, 1)))
        x = ext.to_object(D, 1)
        assert type(x) is vx.idouble and x.val() == 3.0 and x.var_index() == v
        assert var_idx(ext, D, 1) == 0          # the client's variable is passive now
        assert type(ext.to_object(D, 1)) is float


def test_assigning_shares_bindings(ext):
    with recording() as k:
        x = vx.idouble(2.0)
        arg = x.mark_as_input()
        ext.assign(D, 2, 2.5)
        assert ext.value(D, 2) == 2.5 and var_idx(ext, D, 2) == 0
        ext.assign(D, 2, x)
        assert ext.value(D, 2) == 2.0 and var_idx(ext, D, 2) == x.var_index()
        # The client computes y = 3 * slot on its side, records it, hands it back.
        LIB.CVORXNG_Mtc(ctypes.c_void_p(ext.address(D, 2)), ctypes.c_void_p(ext.address(D, 3)),
                        ctypes.c_double(3.0))
        ext.set(D, 3, 3 * ext.value(D, 2))
        y = ext.to_object(D, 3)
        res = (y + 1).mark_as_output()
    ws = k.create_workspace()
    ws.set_val(arg, 5.0)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert (ws.val(res), ws.diff(arg)) == (16.0, 3.0)


def test_bool_and_int_bindings(ext):
    with recording():
        b = vx.ibool(True)
        b.mark_as_input()
        n = vx.iint(7)
        n.mark_as_input()
        ext.assign(B, 1, b)
        ext.assign(I, 1, n)
        assert LIB.CVORXNG_Ctl_BoolIsRandom(ctypes.c_void_p(ext.address(B, 1))) == 1
        assert var_idx(ext, I, 1) == n.var_index() != 0
        b2, n2 = ext.to_object(B, 1), ext.to_object(I, 1)
        assert type(b2) is vx.ibool and b2.var_index() == b.var_index()
        assert type(n2) is vx.iint and n2.var_index() == n.var_index() and n2.val() == 7
        ext.assign(B, 2, 1)
        ext.assign(I, 2, 5)
        assert ext.to_object(B, 2) is True and ext.to_object(I, 2) == 5
        assert var_idx(ext, I, 2) == 0


class Falsy:
    def __bool__(self):
        raise ZeroDivisionError("no truth")


@pytest.mark.parametrize("kind, obj, error", [
    (D, object(), TypeError), (D, "1.5", TypeError), (I, 2 ** 70, OverflowError),
    (I, 1.5, TypeError), (B, Falsy(), ZeroDivisionError)])
def test_refused_assignments_leave_the_slot(ext, kind, obj, error):
    ext.set(kind, 3, 1)
    for active in (False, True):
        with recording() if active else contextlib.nullcontext():
            with pytest.raises(error):
                ext.assign(kind, 3, obj)
        assert ext.value(kind, 3) == 1

