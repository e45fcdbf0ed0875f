"""Active scalars: construction, text forms, copies, pickling, free lists, marks."""
import copy
import gc
import pickle

import pytest

import _vorx_ng as vx
from conftest import recording


@pytest.mark.parametrize("make, expected", [
    (lambda: vx.idouble(), 0.0),
    (lambda: vx.idouble(2), 2.0),
    (lambda: vx.idouble(True), 1.0),
    (lambda: vx.idouble(2.5), 2.5),
    (lambda: vx.idouble("1.5"), 1.5),
    (lambda: vx.idouble(vx.idouble(3.0)), 3.0),
    (lambda: vx.idouble(vx.iint(4)), 4.0),
    (lambda: vx.idouble(2 ** 2000 // 2 ** 1990), 1024.0),
    (lambda: vx.iint(), 0),
    (lambda: vx.iint(2.7), 2),
    (lambda: vx.iint(-5), -5),
    (lambda: vx.iint(vx.iint(7)), 7),
    (lambda: vx.ibool(), False),
    (lambda: vx.ibool([]), False),
    (lambda: vx.ibool([0]), True),
    (lambda: vx.ibool(True), True),
    (lambda: vx.ibool(vx.ibool(True)), True),
])
def test_constructor_values(make, expected):
    v = make().val()
    assert v == expected and type(v) is type(expected)


@pytest.mark.parametrize("call, error, text", [
    (lambda: vx.idouble(1.0, 2.0), TypeError, None),
    (lambda: vx.idouble(value=1.0), TypeError, "idouble() takes no keyword arguments"),
    (lambda: vx.ibool(value=True), TypeError, "ibool() takes no keyword arguments"),
    (lambda: vx.iint(value=1), TypeError, "iint() takes no keyword arguments"),
    (lambda: vx.iint(2 ** 63), OverflowError, None),
    (lambda: vx.idouble("x"), ValueError, None),
])
def test_constructor_errors(call, error, text):
    with pytest.raises(error) as e:
        call()
    if text:
        assert str(e.value) == text


def test_subclass_keywords_and_dealloc():
    class Plain(vx.idouble):
        pass

    class WithInit(vx.idouble):
        def __init__(self, value=0.0, label=""):
            self.label = label

    with pytest.raises(TypeError, match="idouble\\(\\) takes no keyword arguments"):
        Plain(value=1.0)
    w = WithInit(2.0, label="a")
    assert (w.val(), w.label) == (2.0, "a")
    # Subclass instances take their own release path, also when recording.
    with recording():
        objs = [WithInit(float(i)) for i in range(100)]
        for o in objs:
            o.mark_as_input()
        del objs
        gc.collect()


def test_reprs_and_strs():
    assert repr(vx.idouble(2.0)) == "idouble(2.0)"
    assert str(vx.idouble(2.5)) == "2.5"
    assert repr(vx.ibool(True)) == "ibool(True)"
    assert str(vx.ibool(False)) == "False"
    assert repr(vx.iint(-3)) == "iint(-3)"
    assert str(vx.iint(12)) == "12"
    assert format(vx.iint(5), "03d") == "005"
    assert format(vx.ibool(True), "") == "True"
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        assert repr(x) == "idouble(2.0, RD[1])"
        i = vx.iint(3)
        i.mark_as_input()
        b = vx.ibool(True)
        b.mark_as_input()
        assert repr(i).startswith("iint(3, IR[")
        assert repr(b).startswith("ibool(True, BR[")
    assert repr(x) == "idouble(2.0)"


def test_copies_share_the_binding_and_outlive_the_source():
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        for c in (vx.idouble(x), copy.copy(x), copy.deepcopy(x)):
            assert type(c) is vx.idouble
            assert c.var_index() == x.var_index() != 0
        c = copy.copy(x)
        del x
        assert c.is_active()
        assert (c * 2.0).is_active()

    s = PickledDouble(3.0)
    assert type(copy.copy(s)) is vx.idouble
    assert type(copy.deepcopy(s, {})) is vx.idouble
    back = pickle.loads(pickle.dumps(s))
    assert type(back) is PickledDouble and back.val() == 3.0
    assert s.__reduce__() == (PickledDouble, (3.0,))
    # The base types name their own type; unpickling them needs the outer
    # package that provides their module.
    assert vx.iint(4).__reduce__() == (vx.iint, (4,))
    assert vx.ibool(True).__reduce__() == (vx.ibool, (True,))
    assert vx.idouble(0.5).__reduce__() == (vx.idouble, (0.5,))


class PickledDouble(vx.idouble):
    pass


def test_free_list_keeps_512_objects():
    objs = [vx.idouble(float(i)) for i in range(600)]
    ids = [id(o) for o in objs]
    del objs  # a list releases its items last to first: objs[599] ... objs[88] are kept
    kept = ids[88:]
    # Fast constructors and copies take them back, last released first.
    again = [vx.idouble(1.0) for _ in range(256)]
    again += [copy.copy(again[0]) for _ in range(256)]
    assert [id(o) for o in again] == kept


def test_general_path_never_takes_from_the_free_list():
    objs = [vx.idouble(float(i)) for i in range(10)]
    ids = {id(o) for o in objs}
    del objs
    # True is a general-path argument: allocated fresh, the free list stays.
    fresh = vx.idouble(True)
    assert id(fresh) not in ids
    assert id(vx.idouble(0.5)) in ids


def test_queries_and_marks_outside_a_recording():
    x = vx.idouble(2.0)
    for method in (x.mark_as_input, x.mark_as_input_no_diff, x.mark_as_diff):
        a = method()
        assert type(a) is vx.Argument and a.index() == 0
    r = x.mark_as_output()
    assert type(r) is vx.Result and r.index() == 0 and r.kind() == "double"
    assert vx.iint(2).mark_as_output().kind() == "int"
    assert vx.ibool(True).mark_as_output().kind() == "bool"
    assert (x.is_active(), x.var_index()) == (False, 0)
    assert (x.val(), x.value(), x.passive()) == (2.0, 2.0, 2.0)


def test_marks_while_recording():
    with recording():
        x, y, z = vx.idouble(1.0), vx.idouble(2.0), vx.idouble(3.0)
        ax, ay, az = x.mark_as_input(), y.mark_as_input_no_diff(), z.mark_as_diff()
        assert [a.kind() for a in (ax, ay, az)] == ["double"] * 3
        assert [a.is_diff() for a in (ax, ay, az)] == [True, False, True]
        assert [a.is_random() for a in (ax, ay, az)] == [True, True, False]
        assert x.is_active() and y.is_active() and z.is_active()
        i, b = vx.iint(4), vx.ibool(False)
        ai, ab = i.mark_as_input(), b.mark_as_input()
        assert (ai.kind(), ab.kind()) == ("int", "bool")
        assert not ai.is_diff() and ai.is_random() and ab.is_random()
        assert i.is_active() and b.is_active()
        assert ai == vx.Argument(i.var_index())
        # A passive iint and ibool still report their kind through the stamp.
        assert vx.iint(1).mark_as_output().kind() == "int"
        assert vx.ibool(True).mark_as_output().kind() == "bool"
        out = (x * y).mark_as_output()
        assert out.kind() == "double" and out.is_diff()
    assert not x.is_active() and x.var_index() == 0
