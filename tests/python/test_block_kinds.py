"""The workspace kinds each Python compute block serves: the solvers the
scalar, AVX2 and arm64 kinds, an external function the scalar kind alone.
Every other kind is refused by create_workspace and evaluate_core, naming
the block; 'auto' and a workspace given no kind fall back to one the tape's
blocks serve."""
import math
import platform

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording

ARM64 = platform.machine() in ("arm64", "aarch64")
VECTOR = "arm64" if ARM64 else "avx2"
HOST_KINDS = ["scalar", "arm64"] if ARM64 else ["scalar", "avx2", "avx512"]
LANES = {"scalar": 1, "avx2": 4, "avx512": 8, "arm64": 2}


def newton(p):
    return vx.root_scalar(lambda x: x * x - p, x0=1.0), "newton"


def lm(p):
    return vx.least_squares(lambda q: [q[0] * q[0] - p], [1.0])["x"][0], "lm"


def external(p):
    (u,) = vx.external_function([p], lambda v: [v[0] * v[0]], lambda v: [[2 * v[0]]], "square")
    return u, "square"


@pytest.mark.parametrize("block, kinds", [
    (newton, ["scalar", "avx2", "arm64"]),
    (lm, ["scalar", "avx2", "arm64"]),
    (external, ["scalar"]),
], ids=["root_scalar", "least_squares", "external_function"])
def test_each_block_serves_its_kinds_and_refuses_the_others(block, kinds):
    with recording() as k:
        p = vx.idouble(4.0)
        a = p.mark_as_input()
        value, name = block(p)
        res = value.mark_as_output()
    (row,) = [b for b in k.blocks() if b["name"] == name]
    assert row["kinds"] == kinds
    for kind in HOST_KINDS:
        if kind in kinds:
            ws = k.create_workspace(kind)
            assert ws.lanes == LANES[kind]
            values, _ = vx.evaluate_core(k, {res: [a]}, {a: np.array([4.0, 9.0])}, 1, kind)
            np.testing.assert_allclose(values[res], [2.0, 3.0] if name != "square" else [16.0, 81.0])
            continue
        refusal = f"block '{name}' on this tape does not support the '{kind}' workspace kind"
        with pytest.raises(ValueError, match=refusal):
            k.create_workspace(kind)
        with pytest.raises(ValueError, match=refusal):
            vx.evaluate_core(k, {res: [a]}, {a: np.array([4.0])}, 1, kind)
    served = VECTOR if VECTOR in kinds else "scalar"
    assert k.create_workspace("auto").lanes == LANES[served]
    assert k.create_workspace().lanes == 1  # a kernel never compiled replays on "scalar"


def test_a_compiled_kind_the_blocks_do_not_serve_leaves_the_default_on_scalar():
    with recording() as k:
        p = vx.idouble(4.0)
        p.mark_as_input()
        external(p)[0].mark_as_output()
    k.compile("jit" if not ARM64 else "arm64-jit")
    assert k.create_workspace().lanes == 1
