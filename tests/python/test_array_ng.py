"""ArrayNG as an object: construction, elements and views, the read-only
buffer, NumPy conversion, copies, marks and activity."""
import copy
import ctypes
import sys

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import entries_of, recording


def values(a):
    return [float(x) for x in np.asarray(a)]


@pytest.mark.parametrize("make, want", [
    (lambda: vx.ArrayNG(0), []),
    (lambda: vx.ArrayNG(3), [0.0, 0.0, 0.0]),
    (lambda: vx.ArrayNG(3, 2.5), [2.5, 2.5, 2.5]),
    (lambda: vx.ArrayNG(2, fill=-1), [-1.0, -1.0]),
    (lambda: vx.ArrayNG(True), [0.0]),
    (lambda: vx.ArrayNG([1, 2.5, True, np.float32(0.5)]), [1.0, 2.5, 1.0, 0.5]),
    (lambda: vx.ArrayNG((x * 0.5 for x in range(3))), [0.0, 0.5, 1.0]),
    (lambda: vx.ArrayNG(vx.ArrayNG([4.0, 5.0])), [4.0, 5.0]),
    (lambda: vx.ArrayNG(np.arange(8.0)[1::3]), [1.0, 4.0, 7.0]),      # strided buffer
    (lambda: vx.ArrayNG(np.arange(3, dtype=np.float32)), [0.0, 1.0, 2.0]),  # astype
    (lambda: vx.ArrayNG(np.arange(3, dtype=np.int64)), [0.0, 1.0, 2.0]),
    (lambda: vx.ArrayNG(np.array([True, False])), [1.0, 0.0]),
    (lambda: vx.ArrayNG(np.array([[1.0], [2.0]])), [1.0, 2.0]),       # 2-d: sequence form
    (lambda: vx.ArrayNG(np.array([vx.idouble(3.0)], dtype=object)), [3.0]),
])
def test_construction(make, want):
    a = make()
    assert type(a) is vx.ArrayNG and len(a) == len(want) and a.size == len(want)
    assert values(a) == want


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((-1,), {}, ValueError, "negative size"),
    ((2.5,), {}, TypeError, "ArrayNG: expected int or sequence"),
    ((vx.idouble(2.0),), {}, TypeError, "ArrayNG: expected int or sequence"),
    ((None,), {}, TypeError, "ArrayNG: expected int or sequence"),
    ((np.int64(2),), {}, TypeError, "ArrayNG: expected int or sequence"),  # a 0-d buffer
    (([1.0], 2.0), {}, TypeError, "ArrayNG: fill is only valid with an integer size"),
    (([1.0],), {"fill": 0.0}, TypeError, "ArrayNG: fill is only valid with an integer size"),
    ((2, "x"), {}, TypeError, None),
    ((["1.0", "x"],), {}, TypeError, None),
    ((np.zeros((2, 2)),), {}, TypeError, None),
    ((2**63,), {}, OverflowError, None),
    # Block sizes that do not fit the address space are refused before any
    # allocation is tried.
    ((2**60,), {}, MemoryError, None),
    ((sys.maxsize,), {}, MemoryError, None),
])
def test_construction_errors(args, kwargs, error, text):
    with pytest.raises(error) as info:
        vx.ArrayNG(*args, **kwargs)
    if text is not None:
        assert str(info.value) == text


def test_a_failed_sequence_leaves_no_bindings():
    with recording():
        x = vx.idouble(1.0)
        x.mark_as_input()
        with pytest.raises(TypeError):
            vx.ArrayNG([x, x, "no"])
        a = vx.ArrayNG([x, 2.0])
        assert type(a[0]) is vx.idouble and a[0].var_index() == x.var_index()
        assert type(a[1]) is float


def test_element_reads():
    a = vx.ArrayNG([1.0, 2.0, 3.0])
    assert (a[0], a[-1], a[np.int64(1)]) == (1.0, 3.0, 2.0)
    assert type(a[0]) is float
    for key in (3, -4, 2**70):
        with pytest.raises(IndexError):
            a[key]
    with pytest.raises(IndexError, match="^ArrayNG index out of range$"):
        a[3]
    with pytest.raises(TypeError, match="^ArrayNG indices must be int or slice$"):
        a["0"]
    assert list(a) == [1.0, 2.0, 3.0]          # iteration through sq_item
    assert bool(vx.ArrayNG(0)) is False and bool(vx.ArrayNG([0.0])) is True


def test_views_share_the_owner():
    owner = vx.ArrayNG([0.0, 1.0, 2.0, 3.0, 4.0])
    view = owner[1:4]
    assert values(view) == [1.0, 2.0, 3.0]
    view[0] = 10.0
    assert owner[1] == 10.0
    inner = view[1:]
    del owner, view
    assert values(inner) == [2.0, 3.0]         # the owner outlives its views
    a = vx.ArrayNG([0.0, 1.0, 2.0, 3.0, 4.0, 5.0])
    assert len(a[5:2]) == 0 and len(a[-2:]) == 2 and values(a[:100]) == values(a)
    assert len(vx.ArrayNG(0)[0:0]) == 0
    with pytest.raises(ValueError, match="^ArrayNG slices support step 1 only$"):
        a[::2]


def test_item_assignment():
    a = vx.ArrayNG(4)
    a[0] = 1.5
    a[-1] = 7
    a[1] = np.float64(2.5)
    a[2] = np.array(3.5)
    assert values(a) == [1.5, 2.5, 3.5, 7.0]
    for key, value, error, text in [
            (slice(0, 1), 1.0, TypeError, "ArrayNG assignment index must be int"),
            (4, 1.0, IndexError, "ArrayNG index out of range"),
            (-5, 1.0, IndexError, "ArrayNG index out of range"),
            (0, "x", TypeError, "ArrayNG item must be idouble or number"),
            (0, np.zeros(1), TypeError, "ArrayNG item must be idouble or number"),
            (0, vx.ibool(True), TypeError, "ArrayNG item must be idouble or number")]:
        with pytest.raises(error, match=f"^{text}$"):
            a[key] = value
    with pytest.raises(TypeError, match="^ArrayNG: cannot delete items$"):
        del a[0]


def test_assigned_variables_share_their_binding():
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        i = vx.iint(3)
        i.mark_as_input()
        a = vx.ArrayNG(3)
        a[0] = x
        a[1] = i
        a[2] = 1.0
        assert a[0].var_index() == x.var_index()
        assert type(a[1]) is vx.idouble and a[1].val() == 3.0
        assert type(a[2]) is float


def test_read_only_buffer():
    a = vx.ArrayNG([1.0, 2.0, 3.0])
    m = memoryview(a)
    assert (m.format, m.itemsize, m.readonly, m.ndim, m.shape) == ("d", 8, True, 1, (3,))
    assert m.tolist() == [1.0, 2.0, 3.0]
    m.release()
    # A writable request through the C interface raises BufferError.
    get_buffer = ctypes.pythonapi.PyObject_GetBuffer
    get_buffer.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_int]
    view = ctypes.create_string_buffer(256)
    with pytest.raises(BufferError, match="^ArrayNG buffer is read-only$"):
        get_buffer(a, ctypes.addressof(view), 1)
    # A plain byte request gets the bytes.
    assert bytes(a) == np.array([1.0, 2.0, 3.0]).tobytes()


def test_numpy_conversion():
    a = vx.ArrayNG([1.0, 2.5])
    for got in (np.asarray(a), np.array(a), a.__array__(), a.__array__(copy=True),
                a.__array__(None, False)):
        assert got.dtype == np.float64 and got.tolist() == [1.0, 2.5]
    assert np.asarray(a, dtype=np.float32).dtype == np.float32
    assert a.__array__(np.dtype(np.int64)).tolist() == [1, 2]
    assert a.dtype == np.dtype("float64")
    assert a.shape == (2,) and a.ndim == 1 and a.T is a


def test_repr():
    assert repr(vx.ArrayNG(0)) == "ArrayNG([])"
    assert repr(vx.ArrayNG([0.5, 1e-7, 123456789.0])) == "ArrayNG([0.5, 1e-07, 1.23457e+08])"
    assert repr(vx.ArrayNG(range(8))) == "ArrayNG([0, 1, 2, 3, 4, 5, 6, 7])"
    assert repr(vx.ArrayNG(range(9))) == "ArrayNG([0, 1, 2, 3, 4, 5, ..., 8])"


def test_copies_and_lists():
    a = vx.ArrayNG([1.0, 2.0, 3.0])
    for c in (a.copy(), a.flatten(), a.ravel(), copy.copy(a), copy.deepcopy(a), +a, a[1:].copy()):
        assert type(c) is vx.ArrayNG and c is not a
    assert values(a[1:].copy()) == [2.0, 3.0]
    items = a.tolist()
    assert [type(x) for x in items] == [vx.idouble] * 3 and [x.val() for x in items] == values(a)
    assert [type(x) for x in a.to_object_list()] == [vx.idouble] * 3


def test_outside_a_recording_marks_hold_zero():
    a = vx.ArrayNG([1.0, 2.0])
    for mark in (a.mark_as_input, a.mark_as_input_no_diff, a.mark_as_diff):
        handles = mark()
        assert [type(h) for h in handles] == [vx.Argument] * 2
        assert [h.index() for h in handles] == [0, 0]
    assert [type(h) for h in a.mark_as_output()] == [vx.Result] * 2
    assert a.is_active() is False


def test_marks_and_activity_in_a_recording():
    with recording() as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        plain = vx.ArrayNG([4.0, 5.0])
        assert a.is_active() is False and vx.ArrayNG(0).is_active() is False
        args = a.mark_as_input()
        assert len({h.index() for h in args}) == 3 and all(h.index() for h in args)
        assert a.is_active() and not plain.is_active()
        assert type(a[1]) is vx.idouble and a[1].var_index() == args[1].index()
        c = a.copy()
        assert [x.var_index() for x in c.tolist()] == [h.index() for h in args]
        d = vx.ArrayNG([1.0])
        d.mark_as_diff()
        assert d.is_active()
    assert vx._tape_stats(f)[0] == 0      # copies and reads record nothing


def test_copies_record_nothing():
    assert entries_of(lambda x: vx.ArrayNG([x, x, x]).copy()[1:].tolist()) == 0
