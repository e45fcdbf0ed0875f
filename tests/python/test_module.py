"""Module surface: names, types, constants, classes and module functions."""
import os
import subprocess
import sys
import threading

import pytest

import _vorx_ng as vx
from conftest import recording


def test_types_and_their_module():
    for name in ("idouble", "ibool", "iint", "Argument", "Result", "Functions"):
        t = getattr(vx, name)
        assert isinstance(t, type)
        assert t.__module__ == "_vorx_ng"
        assert t.__qualname__ == name
    for name in ("idouble", "ibool", "iint"):
        class Sub(getattr(vx, name)):
            pass
    for name in ("Argument", "Result", "Functions"):
        with pytest.raises(TypeError):
            type("Sub", (getattr(vx, name),), {})


def test_warning_and_exception_classes():
    assert vx.BackendUnavailableWarning.__module__ == "_vorx_ng"
    assert vx.BackendUnavailableWarning.__name__ == "BackendUnavailableWarning"
    assert issubclass(vx.BackendUnavailableWarning, RuntimeWarning)
    assert issubclass(vx.UnseededReverseWarning, RuntimeWarning)
    assert issubclass(vx.ComputeBlockError, RuntimeError)
    assert vx.ComputeBlockError.__doc__.startswith(
        "A compute block (a solver, typically) failed to converge during evaluate(), so the "
        "value returned for at least one scenario is not a solution of the problem posed.")
    for attr in ("first_scenario", "scenarios", "values", "derivs"):
        assert attr in vx.ComputeBlockError.__doc__


def test_constants_and_passive_kinds():
    assert (vx.SWITCH_JUMP, vx.SWITCH_KINK) == (1, 2)
    assert vx.PASSIVE_WARNING_KINDS == {
        "IDOUBLE2INT": 0, "IDOUBLE2UINT": 1, "IDOUBLE2BOOL": 2, "IDOUBLE2DOUBLE": 3,
        "IDOUBLE_PTR2DOUBLE_PTR": 4, "IBOOL2BOOL": 5, "STALE_NGG_HANDLE": 6}


def test_module_doc_version_and_math_submodule():
    assert vx.__doc__.startswith("VORX-NG core binding")
    assert vx.version().startswith("vorx-ng abi3 C-API binding, C API v")
    assert vx.math.__name__ == "_vorx_ng.math"
    assert "_vorx_ng.math" not in sys.modules
    assert vx.is_recording.__doc__.startswith(
        "is_recording() -> bool. True while a Functions.start_recording() is open.")


def test_is_recording_is_per_thread():
    assert vx.is_recording() is False
    seen = []
    with recording() as f:
        assert vx.is_recording() is True
        t = threading.Thread(target=lambda: seen.append(vx.is_recording()))
        t.start()
        t.join()
        f.stop_recording()
        assert vx.is_recording() is False
    assert seen == [False]


def test_passive_warning_rows_of_the_live_recording():
    assert vx.recording_passive_warnings() == []
    with recording() as f:
        x = vx.idouble(2.0)
        x.mark_as_input()
        float(x); float(x)  # one site, two conversions
        rows = vx.recording_passive_warnings()
        assert len(rows) == 1
        row = rows[0]
        assert list(row) == ["file", "line", "col", "count", "kind", "kind_name"]
        assert row["file"] == __file__
        assert row["count"] == 2
        assert (row["kind"], row["kind_name"]) == (3, "IDOUBLE2DOUBLE")
        assert f.passive_warnings() == rows  # no sealed tape yet: the live list
        vx.clear_recording_passive_warnings()
        assert vx.recording_passive_warnings() == []
        int(x)
        f.stop_recording()
        assert vx.recording_passive_warnings() == []
        assert [r["kind_name"] for r in f.passive_warnings()] == ["IDOUBLE2DOUBLE"]
        assert f.num_passive_warnings() == 1
    assert vx.clear_recording_passive_warnings() is None


def test_import_without_numpy():
    code = ("import sys; sys.modules['numpy'] = None\n"
            "import _vorx_ng as vx\n"
            "print(vx.idouble(2.0) * 3)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    assert out.stdout.strip() == "6.0"


def test_import_loads_the_core_beside_the_module():
    code = ("import _vorx_ng, os\n"
            "maps = open('/proc/self/maps').read()\n"
            "lib = [l.split()[-1] for l in maps.splitlines() if 'libvorx-ng.so.2' in l][0]\n"
            "print(os.path.dirname(lib) == os.path.join(os.path.dirname(_vorx_ng.__file__), 'vorx_ng'))\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    assert out.stdout.strip() == "True"
    assert vx.__file__.endswith("_vorx_ng.abi3.so")


def test_suite_runs_under_an_interpreter_with_numpy():
    # CTest runs the suite with Debian's /usr/bin/python3 (the wheel check with
    # a venv made from it), which has NumPy; a python3 found earlier on PATH
    # without it must not be the one used.
    import numpy as np
    assert os.path.realpath(sys.executable) == os.path.realpath("/usr/bin/python3")
    # The module hands its arrays to this very NumPy.
    values = np.asarray(vx.ArrayNG(np.array([1.0, 2.5, -4.0])))
    assert isinstance(values, np.ndarray) and values.tolist() == [1.0, 2.5, -4.0]
