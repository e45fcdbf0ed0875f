"""BoolArrayNG: construction, elements and views, the recorded logic and
reductions, conversion, and its NumPy protocols."""
import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording


def bools(b):
    return np.asarray(b).tolist()


def test_construction_and_reads():
    b = vx.BoolArrayNG([True, 0, 2.5, np.bool_(False)])
    assert bools(b) == [True, False, True, False] and len(b) == 4 and b.size == 4
    assert (b[0], b[-1], type(b[0])) == (True, False, bool)
    assert list(b) == [True, False, True, False]
    assert b.shape == (4,) and b.ndim == 1
    assert len(vx.BoolArrayNG([])) == 0 and len(vx.BoolArrayNG(x > 1 for x in range(3))) == 3
    assert bool(vx.BoolArrayNG([False])) is True       # the truth value is the length's
    view = b[1:3]
    assert bools(view) == [False, True] and bools(view[1:]) == [True]
    with pytest.raises(TypeError, match="^BoolArrayNG\\(\\) takes no keyword arguments$"):
        vx.BoolArrayNG([True], x=1)
    with pytest.raises(TypeError):
        vx.BoolArrayNG(3)

    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")
    with pytest.raises(RuntimeError, match="no truth"):
        vx.BoolArrayNG([True, Bad()])
    with pytest.raises(IndexError, match="^BoolArrayNG index out of range$"):
        b[4]
    with pytest.raises(TypeError, match="^BoolArrayNG indices must be int or slice$"):
        b["x"]
    with pytest.raises(ValueError, match="^BoolArrayNG slices support step 1 only$"):
        b[::2]
    with pytest.raises(TypeError):
        b[0] = True


def test_repr():
    assert repr(vx.BoolArrayNG([])) == "BoolArrayNG([])"
    assert repr(vx.BoolArrayNG([True] * 12)) == "BoolArrayNG([" + ", ".join(["True"] * 12) + "])"
    assert repr(vx.BoolArrayNG([False] * 12 + [True])) == (
        "BoolArrayNG([" + ", ".join(["False"] * 10) + ", ...])")


def test_logic():
    p = vx.BoolArrayNG([True, True, False, False])
    q = vx.BoolArrayNG([True, False, True, False])
    assert bools(~p) == [False, False, True, True]
    assert bools(p & q) == [True, False, False, False]
    assert bools(p | q) == [True, True, True, False]
    assert bools(p ^ q) == [False, True, True, False]
    assert bools(p & True) == bools(p) and bools(False | q) == bools(q)
    assert bools(p ^ np.array([True, True, True, True])) == bools(~p)
    assert bools(np.logical_and(p, q)) == bools(p & q)
    assert bools(np.logical_or(p, q)) == bools(p | q)
    assert bools(np.bitwise_xor(p, q)) == bools(p ^ q)
    assert bools(np.logical_not(p)) == bools(~p) and bools(np.invert(p)) == bools(~p)
    assert len(~vx.BoolArrayNG([])) == 0
    with pytest.raises(ValueError, match=r"^ArrayNG length mismatch \(2 vs 3\)$"):
        vx.BoolArrayNG([True, False]) & vx.BoolArrayNG([True] * 3)
    for other in (vx.ArrayNG(4), 1, 1.0, None):
        with pytest.raises(TypeError):
            p & other
    with pytest.raises(TypeError):
        np.logical_and(p, q, out=np.zeros(4, dtype=bool))


def test_all_and_any():
    assert vx.BoolArrayNG([]).all() is True and vx.BoolArrayNG([]).any() is False
    assert vx.BoolArrayNG([True, False]).all() is False
    assert vx.BoolArrayNG([False, True]).any() is True
    b = vx.BoolArrayNG([True, True])
    assert np.all(b) is True and np.any(b) is True
    assert np.all(b, None) is True                  # further positionals are not examined
    with pytest.raises(TypeError):
        np.all(b, axis=0)                           # an int keyword is refused here


def test_numpy_conversion_and_where():
    b = vx.BoolArrayNG([True, False])
    for got in (np.asarray(b), b.__array__(copy=False)):
        assert got.dtype == np.bool_ and got.tolist() == [True, False]
    assert np.asarray(b, dtype=np.int64).tolist() == [1, 0]
    assert np.where(b, 1.0, 2.0).tolist() == [1.0, 2.0]   # a BoolArrayNG cond dispatches
    assert [type(x) for x in b.tolist()] == [vx.ibool, vx.ibool]
    assert [x.val() for x in b.to_object_list()] == [True, False]


def test_recorded_logic():
    with recording() as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        a.mark_as_input()
        c = a > 1.5
        d = ~c & (a < 2.5) | c
        assert [type(d[i]) for i in range(3)] == [vx.ibool] * 3
        e = c ^ c
        assert [x.val() for x in e.tolist()] == [False, False, False]
        every, some = c.all(), c.any()
        assert type(every) is vx.ibool and every.val() is False
        assert type(some) is vx.ibool and some.val() is True
        assert vx.BoolArrayNG([True, False]).all() is False    # constants: a plain bool
        shared = vx.BoolArrayNG([c[1], False])
        assert shared[0].var_index() == c[1].var_index()
    # 3 comparisons, 3 nots, 3 comparisons, 3 ands, 3 ors, 3 xors, and 2 + 2 reduction
    # steps (the first step of each, with the constant start, records nothing)
    assert vx._tape_stats(f)[0] == 3 * 6 + 2 + 2


@pytest.mark.parametrize("trace", [False, True])
def test_recorded_conditions_follow_the_replay(trace):
    with recording(trace=trace) as f:
        a = vx.ArrayNG([1.0, 2.0, 3.0])
        args = a.mark_as_input()
        inside = (a > 1.5) & ~(a >= 2.5)
        r = np.where(inside | (a < 0.0), a * 10.0, -a)
        res = r.mark_as_output()
        flags = [inside.any().mark_as_output(), (inside ^ True).all().mark_as_output()]
    if trace:
        n = vx._tape_stats(f)[0]
        assert f"entries with source attribution | {n} / {n}" in f.trace_report(source=False)
    ws = f.create_workspace("scalar")
    for h, v in zip(args, [2.0, 3.0, 1.0]):
        ws.set_val(h, v)
    ws.forward()
    assert [ws.val(x) for x in res] == [20.0, -3.0, -1.0]
    assert [ws.valb(x) for x in flags] == [True, False]
