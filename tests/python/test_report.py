"""Tape reports (whole, table of contents, entry range) and what a tape
carries through save_tape and load_tape."""
import os
import subprocess
import sys

import pytest

import _vorx_ng as vx
from conftest import recording


def record_model():
    """z = exp(x * x + 3) with x = 2: three entries."""
    with recording() as k:
        x = vx.idouble(2.0)
        arg = x.mark_as_input()
        res = (x * x + 3).exp().mark_as_output()
    return k, arg, res


def test_reports_need_a_sealed_tape():
    k = vx.Functions()
    for name, call in [("trace_report", k.trace_report), ("trace_toc", k.trace_toc),
                       ("trace_range", lambda: k.trace_range(0, 1))]:
        with pytest.raises(RuntimeError) as e:
            call()
        assert str(e.value) == name + ": this Functions has no sealed tape (stop_recording() first)"


def test_table_of_contents_and_ranges():
    k, arg, res = record_model()
    toc = k.trace_toc()
    assert toc.startswith("# Tape contents") and "3 tape entries" in toc
    part = k.trace_range(1, 2, title="Middle", inputs={arg: "spot"}, outputs={res: "price"})
    assert part.startswith("# Middle")
    assert "It covers entries `[1, 2)` of a 3-entry tape" in part
    assert "`spot`" in part and "`price`" in part
    # Out of order and out of bounds: clamped by the core, never refused.
    assert "RANGE REPORT" in k.trace_range(5, 2)
    assert k.trace_range(0, 2 ** 64 - 1) == k.trace_range(0, 3)
    with pytest.raises(TypeError):
        k.trace_range(0, 1, "positional title")
    with pytest.raises(TypeError):
        k.trace_toc(1)


@pytest.mark.parametrize("method", ["trace_report", "trace_range"])
def test_mark_tables(method):
    k, arg, res = record_model()
    render = getattr(k, method) if method == "trace_report" else (
        lambda **kw: k.trace_range(0, 3, **kw))
    text = render(inputs={arg.var_idx(): "spot"}, outputs={res: "price"})
    assert "`spot`" in text and "`price`" in text
    assert "`x17`" in render(inputs={17: "x17"})      # an int key is taken as a VarIdx
    for marks, message in [
        ({1.5: "x"}, "%s: mark keys must be Argument/Result handles (or their var_idx ints), "
                     "not <class 'float'>"),
        ({arg: 3}, "%s: mark names must be str, not <class 'int'>"),
        ([(arg, "x")], "%s expects a dict {Argument/Result: str name}, not <class 'list'>"),
    ]:
        with pytest.raises(TypeError) as e:
            render(inputs=marks)
        assert str(e.value) == message % method
        with pytest.raises(TypeError):
            render(outputs=marks)
    with pytest.raises(OverflowError):
        render(inputs={-1: "negative"})


def test_a_loaded_tape_carries_what_the_kernel_reports():
    with recording(trace=True, register_switches=True) as k:
        a = vx.idouble(2.0)
        b = vx.idouble(3.0)
        b.mark_as_input()                       # supersedes b's traced leaf
        arg = a.mark_as_input()
        y = vx.math.max(a * b, 1.0)
        float(y)                                # an active-to-passive conversion
        res = y.mark_as_output()
    assert k.passive_warnings() and k.cmp_switches()
    assert any(leaf["superseded"] for leaf in k.traced_leaves())
    loaded = vx.Functions()
    loaded.load_tape(k.save_tape())
    assert loaded.passive_warnings() == k.passive_warnings()
    assert [repr(r) for r in loaded.cmp_switches()] == [repr(r) for r in k.cmp_switches()]
    assert loaded.get_error_checks_num() == k.get_error_checks_num()
    # Tape bytes do not carry which leaves were superseded.
    assert not any(leaf["superseded"] for leaf in loaded.traced_leaves())
    assert len(loaded.traced_leaves()) == len(k.traced_leaves())
    assert loaded.create_workspace().kind == "scalar"
    assert loaded.trace_report(source=False) == k.trace_report(source=False)


# A traced recording and its report, printed by a script however it is run.
TRACED_SCRIPT = """\
import _vorx_ng as vx
kernel = vx.Functions()
kernel.start_recording(trace=True)
x = vx.idouble(2.0)
arg = x.mark_as_input()
res = (x * x + 3).mark_as_output()
kernel.stop_recording()
print(kernel.trace_report(inputs={arg: "x"}, outputs={res: "y"}))
"""


@pytest.mark.parametrize("how", ["executable without .py", "python -c"])
def test_a_tape_recorded_from_python_is_reported_as_python(tmp_path, how):
    if how == "python -c":
        argv = [sys.executable, "-c", TRACED_SCRIPT]
    else:
        script = tmp_path / "price-book"
        script.write_text("#!" + sys.executable + "\n" + TRACED_SCRIPT)
        os.chmod(script, 0o755)
        argv = [str(script)]
    text = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    assert "DWARF" not in text and "```cpp" not in text
    assert "* Names come from the `inputs=` and `outputs=` maps given to the report;" in text
    if how != "python -c":  # "<string>" is no file to show
        assert "```python\n" in text and ">    7 | res = (x * x + 3).mark_as_output()" in text


def test_refused_bytes_leave_the_previous_tape():
    k, arg, res = record_model()
    data = k.save_tape()
    before = k.trace_report(source=False)
    for bad in (data[:len(data) // 2], data[:31], b"", b"VNGS" + data[4:40]):
        with pytest.raises(RuntimeError, match=r"^vorxNG::VORXFunctions::loadTape: stream refused"):
            k.load_tape(bad)
    assert k.trace_report(source=False) == before
    ws = k.create_workspace()
    ws.set_val(arg, 1.0)
    ws.forward()
    assert ws.val(res) == pytest.approx(2.718281828459045 ** 4, rel=1e-15)
    with pytest.raises(TypeError):
        k.load_tape(bytearray(data))


def test_kernel_is_the_functions_class():
    assert vx.Kernel is vx.Functions
    assert vx.Functions.__doc__.startswith(
        "Functions() -- the recorder and the replay driver. Also spelled Kernel")
    for name in ("trace_report", "trace_toc", "trace_range", "cmp_switches", "blocks",
                 "block_state"):
        assert getattr(vx.Kernel, name).__doc__.startswith(name)
