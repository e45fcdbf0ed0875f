"""idouble's math methods: float parity outside a recording, the entries each
records inside one, and the deliberate differences from Python's float."""
import math
import struct

import pytest

import _vorx_ng as vx
from conftest import entries_of, recording

INT64_MIN = -(2 ** 63)
SPECIALS = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -3.75, 1e-300, 1e300, 710.0, -1000.0,
            math.inf, -math.inf, math.nan]

# method name -> the function it must agree with on floats (None: Python raises)
UNARY = {
    "exp": math.exp, "expm1": math.expm1, "log": math.log, "log1p": math.log1p,
    "sqrt": math.sqrt, "cbrt": math.cbrt if hasattr(math, "cbrt") else None,
    "sin": math.sin, "cos": math.cos, "tan": math.tan, "asin": math.asin, "acos": math.acos,
    "atan": math.atan, "sinh": math.sinh, "cosh": math.cosh, "tanh": math.tanh,
    "asinh": math.asinh, "acosh": math.acosh, "atanh": math.atanh, "erf": math.erf,
    "erfc": math.erfc,
    "arcsin": math.asin, "arccos": math.acos, "arctan": math.atan, "arcsinh": math.asinh,
    "arccosh": math.acosh, "arctanh": math.atanh,
    # exp2, log2 and log10 are chains through exp and log (checked below)
    "exp2": lambda v: math.exp(v * 0.6931471805599453),
    "log2": lambda v: math.log(v) * 1.4426950408889634,
    "log10": lambda v: math.log(v) * 0.4342944819032518,
}
ALIASES = {"arcsin": "asin", "arccos": "acos", "arctan": "atan", "arcsinh": "asinh",
           "arccosh": "acosh", "arctanh": "atanh"}


def same(got, want):
    return struct.pack("<d", got) == struct.pack("<d", want) or (
        math.isnan(got) and math.isnan(want))


def value_of(r):
    return r.val() if isinstance(r, vx.idouble) else r


@pytest.mark.parametrize("name", sorted(UNARY))
def test_unary_methods_match_float_functions_outside_and_inside_a_recording(name):
    fn = UNARY[name]
    for v in SPECIALS:
        try:
            want = fn(v) if fn else None
        except (ValueError, OverflowError):
            want = None  # Python raises; the method gives the C library's NaN or inf
        got = getattr(vx.idouble(v), name)()
        assert type(got) is float
        if want is not None:
            assert same(got, want), (name, v, got, want)
        with recording():
            x = vx.idouble(v)
            x.mark_as_input()
            r = getattr(x, name)()
            assert type(r) is vx.idouble
            assert same(r.val(), got), (name, v)


def test_each_method_records_its_entries_and_aliases_record_the_same():
    base = entries_of(lambda x: None)
    for n in UNARY:
        want = 2 if n in ("exp2", "log2", "log10") else 1
        assert entries_of(lambda x: getattr(x, n)()) - base == want, n
    for name, count in [("floor", 1), ("ceil", 1), ("trunc", 1), ("isnan", 1),
                        ("isfinite", 1), ("isinf", 1), ("conjugate", 0)]:
        assert entries_of(lambda x: getattr(x, name)()) - base == count, name
    assert entries_of(lambda x: math.floor(x)) - base == 2  # floor, then to int64
    assert entries_of(lambda x: x.pow(3)) - base == 2  # two products
    assert entries_of(lambda x: x.pow(2.5)) - base == 1
    assert entries_of(lambda x: x.atan2(1.0)) - base == 1

    def tape(method):
        with recording() as f:
            x = vx.idouble(0.5)
            x.mark_as_input()
            getattr(x, method)().mark_as_output()
        return f.save_tape()

    for alias, name in ALIASES.items():
        assert tape(alias) == tape(name)


def test_exp2_log2_log10_are_chains_not_correctly_rounded_values():
    assert vx.idouble(3.0).exp2() == 7.999999999999998
    with recording():
        x = vx.idouble(3.0)
        x.mark_as_input()
        assert x.exp2().val() == 7.999999999999998
        assert same(x.log10().val(), math.log(3.0) * 0.4342944819032518)


def test_passive_receivers_and_frozen_values_stay_floats():
    with recording():
        x = vx.idouble(2.0)  # never marked: not on the tape
        assert type(x.exp()) is float and type(x.floor()) is float
        assert type(x.isnan()) is bool


@pytest.mark.parametrize("v", SPECIALS)
def test_rounding_methods(v):
    for name, fn in (("floor", math.floor), ("ceil", math.ceil), ("trunc", math.trunc)):
        want = math.copysign(float(fn(v)), v) if math.isfinite(v) else v
        assert same(getattr(vx.idouble(v), name)(), want)
    for fn in (math.floor, math.ceil, math.trunc, round):
        try:
            want = fn(v)
        except (ValueError, OverflowError) as e:
            with pytest.raises(type(e)):
                fn(vx.idouble(v))
        else:
            assert fn(vx.idouble(v)) == want and type(fn(vx.idouble(v))) is int


@pytest.mark.parametrize("v,floor,ceil,trunc,rnd", [
    (2.5, 2, 3, 2, 3), (-2.5, -3, -2, -2, -3), (0.49, 0, 1, 0, 0), (-0.0, 0, 0, 0, 0),
    (1e300, INT64_MIN, INT64_MIN, INT64_MIN, 2 ** 63 - 1),
    (-1e300, INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN),
    (math.nan, INT64_MIN, INT64_MIN, INT64_MIN, 0),
    (math.inf, INT64_MIN, INT64_MIN, INT64_MIN, 2 ** 63 - 1)])
def test_active_integer_rounding_saturates(v, floor, ceil, trunc, rnd):
    with recording():
        x = vx.idouble(v)
        x.mark_as_input()
        got = [math.floor(x), math.ceil(x), math.trunc(x), round(x)]
        assert all(type(g) is vx.iint for g in got)
        assert [g.val() for g in got] == [floor, ceil, trunc, rnd]
        if math.isfinite(v):
            assert round(x, 1) == round(v, 1)


def test_round_with_ndigits_and_conversions_warn_but_to_int_does_not():
    def count():
        return sum(r["count"] for r in vx.recording_passive_warnings())

    with recording():
        x = vx.idouble(2.25)
        x.mark_as_input()
        assert x.to_int() == 2 and count() == 0
        assert format(x, ".1f") == "2.2" and count() == 0
        assert round(x, 1) == 2.2
        x.hex()
        x.is_integer()
        x.as_integer_ratio()
        assert count() == 4


def test_two_operand_methods():
    assert same(vx.idouble(1.0).atan2(-0.0), math.atan2(1.0, -0.0))
    assert same(vx.idouble(-0.0).atan2(-1.0), math.atan2(-0.0, -1.0))
    assert math.isnan(vx.idouble(-4.0).pow(0.5))
    assert vx.idouble(0.0).pow(-1.5) == math.inf
    assert same(vx.idouble(2.0).pow(0.5), math.pow(2.0, 0.5))
    assert vx.idouble(3.0).pow(2) == 9.0
    for a, b, want in [(3.0, -0.0, 3.0), (-3.0, math.nan, -3.0), (-3.0, 1.0, 3.0),
                       (3.0, -2.0, -3.0), (-0.0, 1.0, 0.0)]:
        assert same(vx.idouble(a).copysign(b), want)
        with recording():
            x = vx.idouble(a)
            x.mark_as_input()
            r = x.copysign(b)
            assert type(r) is vx.idouble and same(r.val(), want)
            y = vx.idouble(b)
            y.mark_as_input()
            assert same(vx.idouble(a).copysign(y).val(), want)
    for m in ("atan2", "pow", "copysign"):
        assert getattr(vx.idouble(1.0), m)("a") is NotImplemented


@pytest.mark.parametrize("v", SPECIALS)
def test_classification(v):
    x = vx.idouble(v)
    assert (x.isfinite(), x.isinf(), x.isnan()) == (math.isfinite(v), math.isinf(v),
                                                    math.isnan(v))
    with recording():
        x = vx.idouble(v)
        x.mark_as_input()
        got = (x.isfinite(), x.isinf(), x.isnan())
        assert all(type(g) is vx.ibool for g in got)
        assert tuple(g.val() for g in got) == (math.isfinite(v), math.isinf(v), math.isnan(v))


def test_float_attributes():
    x = vx.idouble(2.0)
    assert x.imag == 0.0 and type(x.imag) is float
    assert x.real == 2.0 and type(x.real) is float
    assert type(x.conjugate()) is float and x.conj() == 2.0
    assert format(vx.idouble(1.5), ".3f") == "1.500"
    assert vx.idouble(0.75).as_integer_ratio() == (3, 4)
    assert vx.idouble(0.5).hex() == (0.5).hex()
    assert vx.idouble(3.0).is_integer() and not vx.idouble(3.5).is_integer()
    with pytest.raises(TypeError):
        round(vx.idouble(1.0), 1, 2)
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        r = x.real
        assert type(r) is vx.idouble and r.var_index() == x.var_index()
