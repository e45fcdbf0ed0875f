"""Traced recordings: source locations from Python frames, trace scopes, leaves."""
import re
import sys

import pytest

import _vorx_ng as vx
from conftest import recording


def lines_cited(report):
    """{(file name, line, function)} of the entry listing of a report."""
    return set(re.findall(r"# (\S+):(\d+)  in (\S+)", report))


def square_plus_three(x):
    t = x * x
    return t + 3


def test_operations_cite_their_python_lines():
    with recording(trace=True) as f:
        x = vx.idouble(2.0)
        x.mark_as_input()
        y = square_plus_three(x)
        y.mark_as_output()
    report = f.trace_report(source=False)
    assert "entries with source attribution | 2 / 2" in report
    first = square_plus_three.__code__.co_firstlineno
    assert lines_cited(report) == {("test_source_locations.py", str(first + 1), "square_plus_three"),
                                   ("test_source_locations.py", str(first + 2), "square_plus_three")}


def test_untraced_recordings_carry_no_locations():
    with recording() as f:
        x = vx.idouble(2.0)
        x.mark_as_input()
        (x * x).mark_as_output()
    report = f.trace_report(source=False)
    assert "entries with source attribution | 0 / 1" in report
    assert f.traced_leaves() == []


def test_trace_scope_slot():
    assert vx._trace_scope_active() is False
    assert vx._trace_scope_push("lib.py", 1, "fn") is False  # no traced recording
    with recording(trace=True) as f:
        assert vx._trace_scope_active() is True
        x = vx.idouble(2.0)
        x.mark_as_input()
        assert vx._trace_scope_push("/somewhere/lib.py", -5, "libfn") is True
        assert vx._trace_scope_active() is False
        assert vx._trace_scope_push("other.py", 9, "other") is False  # one slot, kept
        square_plus_three(x)  # attributed to the scope however deep
        assert vx._trace_scope_pop() is None
        assert vx._trace_scope_push("again.py", 7, "again") is True
        x - 1.0
        vx._trace_scope_pop()
        x / 3.0
        with pytest.raises(TypeError):
            vx._trace_scope_push(1, 2, 3)
    assert vx._trace_scope_pop() is None
    cited = lines_cited(f.trace_report(source=False))
    assert ("lib.py", "0", "libfn") in cited
    assert ("again.py", "7", "again") in cited
    assert not any(c[0] == "other.py" for c in cited)
    assert any(c[2] == "test_trace_scope_slot" for c in cited)


def test_traced_leaves_and_superseded_marks():
    with recording(trace=True) as f:
        a = vx.idouble(2.0); line = sys._getframe().f_lineno  # a leaf with its site
        b = vx.idouble(3.0)
        b.mark_as_input()    # replaces b's leaf: superseded
        (a * b).mark_as_output()
        assert f.traced_leaves() == []  # no sealed tape while recording
    leaves = f.traced_leaves()
    assert [(l["value"], l["superseded"], l["random"]) for l in leaves] == [(2.0, False, False),
                                                                            (3.0, True, False)]
    first = leaves[0]
    assert first["line"] == line and first["file"] == __file__
    assert first["function"] == "test_traced_leaves_and_superseded_marks"
    assert first["name"] == "idouble"
    assert type(first["arg"]) is vx.Argument and leaves[1]["arg"] is None


def test_inputs_traced_as_random():
    with pytest.raises(ValueError, match=r"^start_recording\(trace_inputs_as_random=True\) requires trace=True"):
        vx.Functions().start_recording(trace_inputs_as_random=True)
    with recording(trace=True, trace_inputs_as_random=True) as f:
        a = vx.idouble(2.0)
        (a * a).mark_as_output()
    leaves = f.traced_leaves()
    assert len(leaves) == 1 and leaves[0]["random"] is True
    assert leaves[0]["arg"].is_random()
