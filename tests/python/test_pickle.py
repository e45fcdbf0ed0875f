"""Pickling of the active scalars: in this process and in a fresh interpreter,
for the three types and their subclasses."""
import json
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import _vorx_ng as vx
from conftest import recording

# Subclasses live in a module of their own so that a fresh interpreter can
# import them by name, as pickle requires.
SUBCLASS_MODULE = textwrap.dedent("""
    import _vorx_ng as vx

    class Price(vx.idouble):
        pass

    class Flag(vx.ibool):
        pass

    class Count(vx.iint):
        pass
""")

VALUES = [(vx.idouble, -2.5), (vx.idouble, float("inf")), (vx.ibool, True), (vx.ibool, False),
          (vx.iint, -(2 ** 63)), (vx.iint, 2 ** 63 - 1)]


@pytest.fixture
def subclasses(tmp_path, monkeypatch):
    (tmp_path / "pickled_kinds.py").write_text(SUBCLASS_MODULE)
    monkeypatch.syspath_prepend(str(tmp_path))
    sys.modules.pop("pickled_kinds", None)
    import pickled_kinds
    yield pickled_kinds
    sys.modules.pop("pickled_kinds", None)


def python_with_path(tmp_path, code, stdin=b""):
    """Runs code in a fresh interpreter that sees the built module and tmp_path."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path)] + [p for p in sys.path if p]))
    return subprocess.run([sys.executable, "-c", code], input=stdin, env=env,
                          capture_output=True, check=True, timeout=60)


@pytest.mark.parametrize("kind, value", VALUES)
def test_round_trip_in_process_every_protocol(kind, value):
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(kind(value), protocol))
        assert type(back) is kind
        assert back.val() == value and type(back.val()) is type(value)


def test_subclasses_come_back_as_themselves(subclasses):
    for cls, value in [(subclasses.Price, 101.25), (subclasses.Flag, True),
                       (subclasses.Count, 7)]:
        back = pickle.loads(pickle.dumps(cls(value)))
        assert type(back) is cls and back.val() == value
    # The type's reported module is one an interpreter can import.
    assert pickle.loads(pickle.dumps(vx.idouble)) is vx.idouble


def test_an_active_value_pickles_as_its_passive_value():
    with recording() as f:
        x = vx.idouble(3.0)
        x.mark_as_input()
        y = x * x
        assert y.is_active()
        data = pickle.dumps(y)
        count = vx._tape_stats(f)[0]
        back = pickle.loads(data)
        assert vx._tape_stats(f)[0] == count  # unpickling records nothing
        assert back.val() == 9.0 and not back.is_active()


def test_round_trip_through_a_fresh_interpreter(tmp_path, subclasses):
    objects = [kind(value) for kind, value in VALUES]
    objects += [subclasses.Price(101.25), subclasses.Flag(True), subclasses.Count(-7)]
    # The child unpickles what this process wrote and pickles it back.
    out = python_with_path(tmp_path, textwrap.dedent("""
        import json, pickle, sys
        objects = pickle.loads(sys.stdin.buffer.read())
        json.dump([[type(o).__module__, type(o).__qualname__, o.val()] for o in objects],
                  sys.stderr)
        sys.stdout.buffer.write(pickle.dumps(objects))
    """), stdin=pickle.dumps(objects))
    described = json.loads(out.stderr)
    assert described == [[type(o).__module__, type(o).__qualname__, o.val()] for o in objects]
    back = pickle.loads(out.stdout)
    assert [(type(o), o.val()) for o in back] == [(type(o), o.val()) for o in objects]
