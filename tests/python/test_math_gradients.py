"""A function using every math method and submodule function, recorded once
and replayed on every workspace kind, against central differences."""
import math

import pytest

import _vorx_ng as vx

vm = vx.math


def model(x, y):
    """x in (0.2, 0.8), y in (1.5, 3)."""
    terms = [x.exp(), x.expm1(), x.exp2(), x.log(), x.log2(), x.log10(), x.log1p(), x.sqrt(),
             x.cbrt(), x.sin(), x.cos(), x.tan(), x.asin(), x.acos(), x.atan(), x.sinh(),
             x.cosh(), x.tanh(), x.asinh(), y.acosh(), x.atanh(), x.erf(), x.erfc(),
             x.arcsin(), x.arccos(), x.arctan(), x.arcsinh(), y.arccosh(), x.arctanh(),
             x.atan2(y), y.pow(x), x.pow(2.5), x.pow(3), x.copysign(-1.0), x.conjugate(),
             vm.cdf_normal(x), vm.sign(x) * y, vm.exp2(y), vm.log10(y), vm.divide(x, y),
             vm.multiply(x, y), vm.subtract(y, x), vm.add(x, y), vm.pow(x, y), vm.atan2(y, x),
             vm.copysign(y, x), vm.max(x, y), vm.min(x, y), vm.abs(x - y)]
    total = terms[0]
    for t in terms[1:]:
        total = total + t
    return total


def plain(x, y):
    return float(model(vx.idouble(x), vx.idouble(y)))


KINDS = ["scalar", "avx2", "avx512"]


def lanes(v):
    return [v] if isinstance(v, float) else list(v)


@pytest.mark.parametrize("kind", KINDS)
def test_gradients_match_central_differences(kind):
    f = vx.Functions()
    f.start_recording()
    x, y = vx.idouble(0.5), vx.idouble(2.0)
    ax, ay = x.mark_as_input(), y.mark_as_input()
    res = model(x, y).mark_as_output()
    f.stop_recording()
    try:
        ws = f.create_workspace(kind)
    except (ValueError, RuntimeError):
        pytest.skip(f"no {kind} workspace on this host")
    for px, py in [(0.3, 1.7), (0.6, 2.4)]:
        ws.set_val(ax, px)
        ws.set_val(ay, py)
        ws.forward()
        ws.set_diff(res, 1.0)
        ws.reverse()
        value, dx, dy = (lanes(v) for v in (ws.val(res), ws.diff(ax), ws.diff(ay)))
        assert value == pytest.approx([plain(px, py)] * len(value), rel=1e-13)
        h = 1e-6
        want_dx = (plain(px + h, py) - plain(px - h, py)) / (2 * h)
        want_dy = (plain(px, py + h) - plain(px, py - h)) / (2 * h)
        assert dx == pytest.approx([want_dx] * len(dx), rel=1e-6)
        assert dy == pytest.approx([want_dy] * len(dy), rel=1e-6)
