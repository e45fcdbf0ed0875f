"""ibool and iint operators: recorded when an operand is on the tape, plain
Python results otherwise, 64-bit wrapping integer arithmetic."""
import math

import pytest

import _vorx_ng as vx
from conftest import active_ibool, active_iint, recording

INT64_MAX, INT64_MIN = 2 ** 63 - 1, -(2 ** 63)


def wrap(v):
    return (v + 2 ** 63) % 2 ** 64 - 2 ** 63


def warnings_count():
    return sum(r["count"] for r in vx.recording_passive_warnings())


INT_CASES = [(3, 4), (INT64_MAX, 1), (INT64_MIN, 1), (2 ** 62, 4), (-7, 3), (INT64_MIN, -1)]


@pytest.mark.parametrize("a,b", INT_CASES)
def test_integer_arithmetic_wraps_on_both_paths(a, b):
    ops = [(lambda x, y: x + y, a + b), (lambda x, y: x - y, a - b), (lambda x, y: x * y, a * b)]
    for op, exact in ops:
        got = op(vx.iint(a), vx.iint(b))
        assert type(got) is int and got == wrap(exact)
        with recording():
            r = op(active_iint(a), b)
            assert type(r) is vx.iint and r.is_active() and r.val() == wrap(exact)
            r = op(a, active_iint(b))
            assert type(r) is vx.iint and r.val() == wrap(exact)
    assert -vx.iint(a) == wrap(-a) and abs(vx.iint(a)) == wrap(abs(a))
    with recording():
        i = active_iint(a)
        assert (-i).val() == wrap(-a) and abs(i).val() == wrap(abs(a))
        assert type(abs(i)) is vx.iint and (+i) is i


def test_integer_comparisons_and_delegations():
    assert (vx.iint(7) < 9) is True and vx.idouble(vx.ibool(True)) == 1.0
    with recording():
        i = active_iint(2)
        results = [i < 3, i <= 2, i == 2, i != 2, i > 1, i >= 3]
        assert all(type(r) is vx.ibool for r in results)
        assert [r.val() for r in results] == [True, True, True, False, True, False]
        assert type(i / 2) is vx.idouble and (i / 2).val() == 1.0
        assert type(i + 0.5) is vx.idouble and (i + 0.5).val() == 2.5
        assert type(i < 2.5) is vx.ibool
        for op in (lambda: i // 2, lambda: i % 2, lambda: divmod(i, 2)):
            with pytest.raises(TypeError, match="ACTIVE iint operand"):
                op()
        with pytest.raises(TypeError, match=r"^~ \(invert\) is not supported on an ACTIVE iint$"):
            ~i
        for op in (lambda: i & 1, lambda: i << 1, lambda: 1 | i):
            with pytest.raises(TypeError):
                op()
        p = vx.iint(7)  # passive during the recording
        assert (p // 2, p % 2, divmod(p, 2), p << 1, p & 3) == (3, 1, (3, 1), 14, 3)
    assert ~vx.iint(5) == -6
    assert vx.iint(2) ** 3 == 8 and type(vx.iint(2) ** 3) is int
    assert vx.iint(2) ** -1 == 0.5
    with pytest.raises(TypeError):
        pow(vx.iint(2), 3, 5)
    with pytest.raises(ZeroDivisionError):
        vx.iint(1) // 0


def test_integer_conversions_collapse_with_a_warning():
    with recording():
        i = active_iint(17)
        assert round(i) is i and round(i, 2) is i and math.trunc(i) is i
        assert math.floor(i) is i and math.ceil(i) is i
        assert warnings_count() == 0
        assert round(i, -1) == 20
        assert (int(i), float(i), bool(i), hash(i)) == (17, 17.0, True, hash(17))
        assert [r["kind_name"] for r in vx.recording_passive_warnings()] == [
            "IDOUBLE2DOUBLE", "IDOUBLE2DOUBLE"]
        assert warnings_count() == 5
    assert [1, 2, 3][vx.iint(1)] == 2


def test_bool_logic_with_constants_and_actives():
    assert (vx.ibool(True) & False) is False and (vx.ibool(False) | True) is True
    assert (vx.ibool(True) ^ vx.ibool(True)) is False
    with recording() as f:
        c, d = active_ibool(True), active_ibool(False)
        same = [c & True, c ^ False, c != False]
        assert all(type(r) is vx.ibool and r.var_index() == c.var_index() for r in same)
        assert (c & False) is False and (c | True) is True
        flipped = c ^ True
        assert type(flipped) is vx.ibool and flipped.val() is False
        for r, want in [(c & d, False), (c | d, True), (c ^ d, True), (c == d, False),
                        (c != d, True), (~c, False), (c & [1], True)]:
            assert type(r) is vx.ibool and r.val() is want
        assert (c == 1) is True and (c == 1.0) is True and (0.5 < c) is True
        with pytest.raises(TypeError):
            c < True

        class Bad:
            def __bool__(self):
                raise RuntimeError("no truth")
        with pytest.raises(TypeError):
            c & Bad()
        before = warnings_count()
        assert (bool(c), int(c), float(c), hash(c)) == (True, 1, 1.0, 1)
        assert warnings_count() == before + 4
        assert vx.recording_passive_warnings()[-1]["kind_name"] == "IBOOL2BOOL"
    assert hash(vx.ibool(True)) == 1


def test_recorded_branch_replays_per_lane():
    # the comparison and its logic replay with the lane's own inputs
    f = vx.Functions()
    f.start_recording()
    i = vx.iint(5)
    arg = i.mark_as_input()
    flag = ((i > 3) & (i < 10)) | (i == -1)
    res = flag.mark_as_output()
    total = (abs(i) * 3 - 1).mark_as_output()
    f.stop_recording()
    ws = f.create_workspace()
    for v in (5, 20, -1, -4, INT64_MIN):
        ws.set_val(arg, v)
        ws.forward()
        assert bool(ws.val(res)) == ((3 < v < 10) or v == -1)
        assert ws.val(total) == wrap(abs(v) * 3 - 1)


def test_logic_functions():
    assert (vx.iand(True, 0), vx.ior(0, 1.5), vx.ixor(True, True)) == (False, True, False)
    assert vx.inot(True) is False and vx.inot(0) is True

    class Bad:
        def __bool__(self):
            raise RuntimeError("no truth")
    with pytest.raises(TypeError, match="^inot expects ibool or bool$"):
        vx.inot(Bad())
    assert vx.iand(Bad(), True) is NotImplemented
    with recording():
        c, d = active_ibool(True), active_ibool(False)
        for r, want in [(vx.iand(c, d), False), (vx.ior(c, d), True), (vx.ixor(c, d), True),
                        (vx.inot(c), False)]:
            assert type(r) is vx.ibool and r.val() is want
