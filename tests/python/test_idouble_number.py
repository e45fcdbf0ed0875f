"""The idouble number protocol: values, result types and the recorded entries."""
import math
import threading

import pytest

import _vorx_ng as vx
from conftest import entries_of, recording


def active_input(value=2.0):
    x = vx.idouble(value)
    x.mark_as_input()
    return x


def test_outside_a_recording_results_are_floats():
    x = vx.idouble(2.0)
    results = [x + 1.0, 1.0 + x, x - 1, x * x, x / 4, -x, +x, abs(vx.idouble(-2.0)), x ** 2,
               2 ** x, x // 0.5, x % 0.75]
    assert [type(r) for r in results] == [float] * len(results)
    assert results == [3.0, 3.0, 1.0, 4.0, 0.5, -2.0, 2.0, 2.0, 4.0, 4.0, 4.0, 0.5]
    assert divmod(x, 0.75) == (2.0, 0.5)
    assert (x < 3) is True and (x == 2) is True and (x != 2) is False


@pytest.mark.parametrize("body, count", [
    (lambda x: x + 1.0, 1),
    (lambda x: 1.0 + x, 1),
    (lambda x: x + x, 1),
    (lambda x: x * x + 3, 2),
    (lambda x: 2.0 - x, 1),
    (lambda x: 1 / x, 1),
    (lambda x: -x, 1),
    (lambda x: abs(x), 1),
    (lambda x: +x, 0),
    (lambda x: x ** 3, 2),            # (x * x) * x
    (lambda x: x ** -2, 2),           # 1.0 / (x * x)
    (lambda x: x ** 1, 0),            # shares the slot of x
    (lambda x: x ** 0, 0),            # the float 1.0
    (lambda x: x ** 16, 15),
    (lambda x: x ** 17, 1),           # one power
    (lambda x: x ** 2.5, 1),
    (lambda x: x ** float("nan"), 1),
    (lambda x: 2.0 ** x, 1),
    (lambda x: x ** x, 1),
    (lambda x: x // 0.1, 2),          # divide, floor
    (lambda x: x % 0.1, 4),           # divide, floor, multiply, subtract
    (lambda x: divmod(x, 0.1), 4),
    (lambda x: x < 3, 1),
    (lambda x: 3 >= x, 1),
    (lambda x: x == x, 1),
    (lambda x: vx.idouble(3.0) * 2.0, 0),   # passive operands record nothing
])
def test_entries_per_operator(body, count):
    assert entries_of(body) == count


def test_result_types_follow_the_tape():
    with recording():
        x = active_input()
        p = vx.idouble(5.0)
        assert type(x + 1) is vx.idouble and (x + 1).is_active()
        assert type(p + 1) is float and type(p * p) is float
        assert type(x ** 0) is float and x ** 0 == 1.0
        one = x ** 1
        assert type(one) is vx.idouble and one.var_index() == x.var_index()
        assert +x is x
        assert type(+p) is float
        c = x < 3
        assert type(c) is vx.ibool and c.val() is True and c.is_active()
        assert (p < 3) is False
        d = vx.idouble(1.0)
        d.mark_as_diff()  # on the tape, but not LIVE: a plain bool
        assert (d < 3) is True


def test_operand_order_is_kept():
    with recording(trace=True) as f:
        x = active_input(3.0)
        left = 2.0 - x
        right = x - 2.0
        assert (left.val(), right.val()) == (-1.0, 1.0)
        q = 1.0 / x
        assert q.val() == pytest.approx(1 / 3)
    report = f.trace_report(source=False)
    assert "= 2 - RD#1" in report
    assert "= RD#1 - 2" in report
    assert "= 1 / RD#1" in report


def test_zero_division():
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        1 / vx.idouble(0.0)
    with pytest.raises(ZeroDivisionError, match="^float division by zero$"):
        vx.idouble(1.0) / 0
    with pytest.raises(ZeroDivisionError):
        vx.idouble(1.0) // 0.0
    with recording():
        x = active_input(0.0)
        r = 1 / x
        assert type(r) is vx.idouble and r.val() == math.inf
        # An active operand skips the zero test: the IEEE result is recorded.
        assert math.isnan((x / vx.idouble(-0.0)).val())


def test_floor_division_and_remainder():
    # Passive operands use Python's float semantics.
    assert vx.idouble(1.0) // 0.1 == 9.0
    assert vx.idouble(1.0) % 0.1 == 0.09999999999999995
    with recording():
        x = active_input(1.0)
        q, r = x // 0.1, x % 0.1
        assert (q.val(), r.val()) == (10.0, 0.0)
        dq, dr = divmod(x, 0.1)
        assert (dq.val(), dr.val()) == (10.0, 0.0)
        assert (7.0 // active_input(2.0)).val() == 3.0


def test_active_iint_operands():
    with recording():
        i = vx.iint(3)
        i.mark_as_input()
        for op, text in ((lambda: vx.idouble(1.0) // i, "//"), (lambda: i % vx.idouble(2.0), "%"),
                         (lambda: divmod(vx.idouble(1.0), i), "divmod()")):
            with pytest.raises(TypeError) as e:
                op()
            assert str(e.value).startswith(text + " with an ACTIVE iint operand is not supported")
            assert "(_vorx_ng.idouble(i))." in str(e.value)
        s = vx.idouble(0.5) + i  # converts the iint on the tape
        assert type(s) is vx.idouble and s.val() == 3.5
        with pytest.raises(TypeError):
            vx.idouble(1.0) + vx.ibool(True)
        passive = vx.iint(4)
        assert vx.idouble(9.0) // passive == 2.0
        assert vx.idouble(1.5) * passive == 6.0


def test_conversions_and_hash():
    nan = vx.idouble(float("nan"))
    assert bool(nan) is True and bool(vx.idouble(0.0)) is False
    assert hash(nan) != hash(vx.idouble(float("nan")))
    assert hash(vx.idouble(2.0)) == hash(2.0)
    assert float(vx.idouble(2.5)) == 2.5 and int(vx.idouble(-2.7)) == -2
    with pytest.raises(ValueError):
        int(nan)
    with pytest.raises(OverflowError):
        int(vx.idouble(math.inf))
    with recording():
        x = active_input(2.0)
        assert (float(x), int(x), bool(x), hash(x)) == (2.0, 2, True, hash(2.0))
        kinds = [r["kind_name"] for r in vx.recording_passive_warnings()]
        assert kinds == ["IDOUBLE2DOUBLE"]  # one site: the line above
        assert vx.recording_passive_warnings()[0]["count"] == 4


@pytest.mark.parametrize("op", [
    lambda x: x + "a", lambda x: "a" * x, lambda x: x < "a", lambda x: x - None,
    lambda x: x + 10 ** 400, lambda x: pow(x, 2, 3), lambda x: x // [1], lambda x: x ** "2",
])
def test_unusable_operands_give_type_errors(op):
    with pytest.raises(TypeError):
        op(vx.idouble(2.0))
    with recording():
        with pytest.raises(TypeError):
            op(active_input())


def test_not_implemented_lets_the_other_operand_answer():
    class Other:
        def __radd__(self, other):
            return "radd"

        def __rfloordiv__(self, other):
            return "rfloordiv"

        def __gt__(self, other):
            return "reflected gt"

    assert vx.idouble(1.0) + Other() == "radd"
    assert vx.idouble(1.0) // Other() == "rfloordiv"
    assert (vx.idouble(1.0) < Other()) == "reflected gt"


def test_other_threads_record_nothing():
    out = []
    with recording():
        x = active_input()
        t = threading.Thread(target=lambda: out.append(type(vx.idouble(2.0) * 3.0)))
        t.start()
        t.join()
        assert type(x * 3.0) is vx.idouble
    assert out == [float]


def test_temporaries_are_released_on_every_path():
    # Every operand copy, converted iint and intermediate is unbound when the
    # operation returns, also when the expression then raises: slots are
    # recycled, so the variable count does not grow with the loop count.
    def record(fail, n):
        with recording() as f:
            x = active_input()
            i = vx.iint(3)
            i.mark_as_input()
            for _ in range(n):
                values = [x * x, (x * 2.0) // vx.idouble(1.0), x % 0.3, x < vx.idouble(1.0),
                          divmod(x, 0.3), x + i, x ** -1, 2.0 - x, abs(x), +x]
                if fail:
                    with pytest.raises(TypeError):
                        values[0] + object()
                    with pytest.raises(TypeError):
                        values[1] + "s"
                    with pytest.raises(TypeError):
                        x // i
            (x * x + 3).mark_as_output()
        return vx._tape_stats(f)

    entries_5, variables_5 = record(False, 5)
    entries_50, variables_50 = record(False, 50)
    assert entries_50 > entries_5
    assert variables_50 == variables_5
    assert record(True, 50) == (entries_50, variables_50)
    assert record(False, 50) == (entries_50, variables_50)  # the next recording is clean
