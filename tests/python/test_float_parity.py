"""Recorded arithmetic computes exactly what float arithmetic computes."""
import math
import operator
import struct

from hypothesis import given, settings, strategies as st

import _vorx_ng as vx
from conftest import recording

OPERATORS = [operator.add, operator.sub, operator.mul, operator.truediv, operator.pow,
             operator.lt, operator.le, operator.eq, operator.ne, operator.gt, operator.ge]
finite = st.floats(allow_nan=False, allow_infinity=False, width=64)
values = st.floats(width=64) | st.integers(-2 ** 53, 2 ** 53)


def bits(v):
    return struct.pack("<d", float(v))


def power_by_products(a, e):
    """x ** e for an integral |e| <= 16: repeated products, then 1 / p."""
    n = int(abs(e))
    p = 1.0
    if n:
        p = a
        for _ in range(n - 1):
            p = p * a
    return 1.0 / p if e < 0 else p


def expected(op, a, b, active_base=False):
    try:
        if active_base and op is operator.pow and float(b) == math.floor(b) and abs(b) <= 16:
            return power_by_products(float(a), float(b))
        return op(float(a), float(b))
    except (ZeroDivisionError, OverflowError, ValueError):
        return None


@settings(max_examples=300, deadline=None)
@given(a=finite, b=values, op=st.sampled_from(OPERATORS), left=st.booleans())
def test_recorded_values_match_floats(a, b, op, left):
    with recording():
        x = vx.idouble(a)
        x.mark_as_input()
        want = expected(op, a, b, True) if left else expected(op, b, a)
        if want is None:
            return  # Python raises for floats; an active operand records IEEE results
        got = op(x, b) if left else op(b, x)
        if isinstance(want, bool):
            assert type(got) is vx.ibool and got.val() is want
        elif isinstance(want, complex):
            return
        else:
            # x ** 0 is the constant 1.0, off the tape
            assert type(got) is (float if op is operator.pow and left and b == 0 else vx.idouble)
            value = float(got.val() if type(got) is vx.idouble else got)
            assert bits(value) == bits(want) or (math.isnan(want) and math.isnan(value))


@settings(max_examples=200, deadline=None)
@given(a=finite, b=values, op=st.sampled_from(OPERATORS + [operator.floordiv, operator.mod]))
def test_passive_operations_are_float_operations(a, b, op):
    want = expected(op, a, b)
    if want is None:
        return
    got = op(vx.idouble(a), b)
    assert type(got) is type(want)
    if isinstance(want, float):
        assert bits(got) == bits(want) or (math.isnan(want) and math.isnan(got))
    else:
        assert got == want
