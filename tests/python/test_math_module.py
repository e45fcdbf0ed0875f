"""_vorx_ng.math: float parity on plain numbers, the entries recorded on
active operands, integer arithmetic on iint, max, min and the comparisons."""
import functools
import math
import struct

import pytest

import _vorx_ng as vx
from conftest import entries_of, recording

vm = vx.math
INT64_MIN = -(2 ** 63)
SPECIALS = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 3.0, -3.75, 1e-300, 1e300, 710.0, -1000.0,
            math.inf, -math.inf, math.nan]
PLAIN = {
    "exp": math.exp, "expm1": math.expm1, "exp2": lambda v: 2.0 ** v, "log": math.log,
    "log2": math.log2, "log10": math.log10, "log1p": math.log1p, "sqrt": math.sqrt,
    "sin": math.sin, "cos": math.cos, "tan": math.tan, "asin": math.asin, "acos": math.acos,
    "atan": math.atan, "sinh": math.sinh, "cosh": math.cosh, "tanh": math.tanh,
    "asinh": math.asinh, "acosh": math.acosh, "atanh": math.atanh, "erf": math.erf,
    "erfc": math.erfc, "floor": lambda v: math.copysign(float(math.floor(v)), v),
    "ceil": lambda v: math.copysign(float(math.ceil(v)), v),
    "trunc": lambda v: math.copysign(float(math.trunc(v)), v),
    "cdf_normal": lambda v: 0.5 * math.erfc(v * -0.7071067811865476),
    "sign": lambda v: 1.0 if v > 0 else -1.0 if v < 0 else 0.0,
}


def same(got, want):
    if math.isnan(want):
        return math.isnan(got)
    return struct.pack("<d", got) == struct.pack("<d", want)


def test_the_function_table():
    names = ["exp", "expm1", "exp2", "log", "log2", "log10", "log1p", "sqrt", "cbrt", "sin",
             "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "asinh", "acosh",
             "atanh", "erf", "erfc", "abs", "cdf_normal", "sign", "floor", "ceil", "trunc",
             "add", "subtract", "multiply", "divide", "pow", "atan2", "max", "min", "copysign",
             "equal_to", "not_equal", "less", "greater", "leq", "geq"]
    assert all(callable(getattr(vm, n)) for n in names)
    assert vm.__name__ == "_vorx_ng.math" and vm.__doc__ == "AD-aware math functions (vorx-ng)"
    assert vm.max.__doc__.startswith("max(...): builtins.max semantics for PASSIVE operands")


@pytest.mark.parametrize("name", sorted(PLAIN))
def test_plain_numbers_give_the_math_modules_floats(name):
    for v in SPECIALS:
        try:
            want = PLAIN[name](v)
        except (ValueError, OverflowError):
            continue
        got = getattr(vm, name)(v)
        assert type(got) is float
        assert same(got, want), (name, v, got, want)
        # an idouble outside a recording computes what its method computes
        method = getattr(vx.idouble(v), name, None)
        if method is not None and name not in ("exp2", "log2", "log10"):
            assert same(getattr(vm, name)(vx.idouble(v)), method())


@pytest.mark.parametrize("name", sorted(PLAIN) + ["cbrt"])
def test_active_operands_record_what_the_method_records(name):
    base = entries_of(lambda x: None)
    got = entries_of(lambda x: getattr(vm, name)(x)) - base
    method = getattr(vx.idouble, name, None)
    if method is not None:
        assert got == entries_of(lambda x: method(x)) - base
    else:
        assert got == 3 if name == "cdf_normal" else got > 0
    with recording():
        x = vx.idouble(0.75)
        x.mark_as_input()
        r = getattr(vm, name)(x)
        assert type(r) is vx.idouble
        assert same(r.val(), getattr(vm, name)(0.75) if name not in ("exp2", "log2", "log10")
                    else r.val())


def test_operand_checks_and_deliberate_differences():
    assert vm.exp(2) == math.exp(2.0) and vm.exp(True) == math.exp(1.0)
    for bad in [2 ** 2000, "1", vx.ibool(True), [1.0], (1.0,)]:
        with pytest.raises(TypeError, match="^exp: expected idouble/float$"):
            vm.exp(bad)
    with pytest.raises(TypeError, match="^divide: expected idouble/float$"):
        vm.divide(1.0, "a")
    assert vm.exp2(3.0) == 8.0 and vx.idouble(3.0).exp2() == 7.999999999999998
    with recording():
        x = vx.idouble(8.0)
        x.mark_as_input()
        assert vm.log2(x).val() == 2.9999999999999996
    assert vm.floor(2.5) == 2.0 and type(vm.floor(2.5)) is float
    assert math.isnan(vm.log(-1.0)) and math.isnan(vm.sqrt(-1.0))
    assert vm.divide(1.0, 0.0) == math.inf
    assert vm.cdf_normal(0.0) == 0.5
    assert [vm.sign(v) for v in (-0.0, 0.0, math.nan, -3)] == [0.0, 0.0, 0.0, -1.0]
    assert (vm.copysign(3.0, -0.0), vm.copysign(3.0, math.nan), vm.copysign(-2, 1)) == (
        3.0, -3.0, 2.0)
    for v in (-2.5, 3, vx.idouble(-1.5)):
        assert vm.abs(v) == abs(v)
    assert vm.atan2(1.0, -1.0) == math.atan2(1.0, -1.0)


def test_integer_path_wraps_in_64_bits():
    assert vm.add(2, 3) == 5.0 and type(vm.add(2, 3)) is float
    assert vm.add(vx.iint(2), 3) == 5 and type(vm.add(vx.iint(2), 3)) is int
    big = 2 ** 62
    cases = [("add", 2 ** 63 - 1, 1, INT64_MIN), ("subtract", INT64_MIN, 1, 2 ** 63 - 1),
             ("multiply", big, 4, 0), ("multiply", 3 * big + 5, 7, None)]
    for name, a, b, want in cases:
        wrapped = (a * b if name == "multiply" else a + b if name == "add" else a - b)
        wrapped = (wrapped + 2 ** 63) % 2 ** 64 - 2 ** 63
        if 3 * big + 5 >= 2 ** 63 and a == 3 * big + 5:
            a = a - 2 ** 64
            wrapped = ((a * b) + 2 ** 63) % 2 ** 64 - 2 ** 63
        assert want is None or wrapped == want
        assert getattr(vm, name)(vx.iint(a), b) == wrapped
        with recording():
            i = vx.iint(a)
            i.mark_as_input()
            r = getattr(vm, name)(i, vx.iint(b))
            assert type(r) is vx.iint and r.val() == wrapped
    with recording():
        i = vx.iint(2)
        i.mark_as_input()
        r = vm.add(i, 2.5)
        assert type(r) is vx.idouble and r.val() == 4.5


def test_pow_expands_small_integral_exponents():
    base = entries_of(lambda x: None)
    assert entries_of(lambda x: vm.pow(x, 2)) - base == 1
    assert entries_of(lambda x: vm.pow(x, 2.5)) - base == 1
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        assert type(vm.pow(x, 0)) is float and vm.pow(x, 0) == 1.0
        assert vm.pow(x, 2.5).val() == math.pow(2.0, 2.5)
    assert math.isnan(vm.pow(-4.0, 0.5))


def test_max_min_passive_forms_are_the_builtins():
    assert vm.max(1, 2.5) == 2.5 and type(vm.max(2, 1.5)) is int
    assert vm.max([3, 1, 2]) == 3 and vm.max([], default=0) == 0
    assert vm.min(3, 1, 2, key=lambda v: -v) == 3
    with pytest.raises(TypeError):
        vm.max()
    assert vm.max([vx.iint(3), 2]) == 3 and type(vm.max([vx.iint(3), 2])) is int
    assert vm.max(vx.iint(2), 3) == 3 and type(vm.max(vx.iint(2), 3)) is int
    assert vm.max(vx.iint(5), 3.5) == 5 and type(vm.max(vx.iint(5), 3.5)) is int
    assert vm.max(iter([1.0, vx.idouble(0.5), 2.0])) == 2.0


@pytest.mark.parametrize("call,message", [
    (lambda x: vm.max(x, 1.0, 2.0), "exactly two positional"),
    (lambda x: vm.min(x, 1.0, key=abs), "exactly two positional"),
    (lambda x: vm.max([x]), "INSIDE an iterable"),
    (lambda x: vm.min([1.0, vx.ibool(True)]), "INSIDE an iterable"),
    (lambda x: vm.max(iter([x])), "delegated builtins call"),
    (lambda x: vm.max([], default=vx.ibool(True)), "delegated builtins call"),
])
def test_max_min_refusals(call, message):
    with recording():
        x = vx.idouble(2.0)
        x.mark_as_input()
        with pytest.raises(TypeError, match=message):
            call(x)
    with pytest.raises(TypeError, match=message):
        call(vx.idouble(2.0))  # refused for passive values too


def test_max_min_record_one_entry_and_the_first_argument_wins():
    base = entries_of(lambda x: None)
    assert entries_of(lambda x: vm.max(x, 1.0)) - base == 1
    for a, b, want_max, want_min in [(-0.0, 0.0, -0.0, -0.0), (math.nan, 1.0, math.nan, math.nan),
                                     (1.0, math.nan, 1.0, 1.0), (2.0, 2.0, 2.0, 2.0),
                                     (1.0, 3.0, 3.0, 1.0)]:
        with recording():
            x, y = vx.idouble(a), vx.idouble(b)
            x.mark_as_input()
            y.mark_as_input()
            assert same(vm.max(x, y).val(), want_max) and same(vm.min(x, y).val(), want_min)
    with recording():
        i = vx.iint(2)
        i.mark_as_input()
        with pytest.raises(TypeError, match="ACTIVE iint mixed"):
            vm.max(i, 2.5)
        with pytest.raises(TypeError, match="ACTIVE iint mixed"):
            vm.max(i, 3, 4)
        r = vm.max(i, 3)
        assert type(r) is vx.iint and r.val() == 3


def test_min_of_a_tie_passes_the_whole_adjoint_to_the_first_argument():
    f = vx.Functions()
    f.start_recording()
    x, y = vx.idouble(1.0), vx.idouble(1.0)
    ax, ay = x.mark_as_input(), y.mark_as_input()
    res = vm.min(x, y).mark_as_output()
    f.stop_recording()
    ws = f.create_workspace()
    ws.set_val(ax, 1.0)
    ws.set_val(ay, 1.0)
    ws.forward()
    ws.set_diff(res, 1.0)
    ws.reverse()
    assert (ws.diff(ax), ws.diff(ay)) == (1.0, 0.0)


def test_comparisons():
    cases = [("less", math.nan, 1.0, False), ("leq", math.nan, math.nan, False),
             ("equal_to", math.nan, math.nan, False), ("not_equal", math.nan, math.nan, True),
             ("equal_to", True, 0.5, True), ("equal_to", False, 2.0, False),
             ("equal_to", 1, 1.0, True), ("geq", 2.0, 2.0, True), ("greater", 1, 2, False),
             ("less", vx.iint(1), 2, True), ("leq", vx.iint(3), vx.iint(3), True),
             ("not_equal", vx.iint(3), 4, True)]
    for name, a, b, want in cases:
        assert getattr(vm, name)(a, b) is want, (name, a, b)
    with pytest.raises(TypeError, match="^geq: expected idouble/float$"):
        vm.geq(1.0, "a")
    with recording():
        i = vx.iint(1)
        i.mark_as_input()
        x = vx.idouble(2.0)
        x.mark_as_input()
        for name, want in [("less", True), ("leq", True), ("geq", False), ("not_equal", True)]:
            r = getattr(vm, name)(i, 2)
            assert type(r) is vx.ibool and r.val() is want
        assert type(vm.greater(x, 1.0)) is vx.ibool
        assert vm.equal_to(x.isnan(), False).val() is True
