"""Which workspace kinds and compile backends a host takes, and the reason a
refused backend reports."""
import platform
import warnings

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording

X86 = platform.machine() in ("x86_64", "AMD64")
CPU_FLAGS = set(open("/proc/cpuinfo").read().split()) if X86 else set()
HAS_AVX512 = {"avx512f", "avx512vl", "avx512dq", "avx512bw"} <= CPU_FLAGS
x86_only = pytest.mark.skipif(not X86, reason="x86-64 host kinds")


def kernel():
    """y = sin(x) * x + 1 with x an input."""
    with recording() as k:
        x = vx.idouble(0.5)
        arg = x.mark_as_input()
        res = (x.sin() * x + 1.0).mark_as_output()
    return k, arg, res


@x86_only
def test_both_x86_vector_kinds_replay_like_the_scalar_kind():
    k, arg, res = kernel()
    xs = [0.1 * i - 0.3 for i in range(8)]
    expected = []
    for x in xs:
        ws = k.create_workspace("scalar")
        ws.set_val(arg, x)
        ws.forward()
        ws.set_diff(res, 1.0)
        ws.reverse()
        expected.append((ws.val(res), ws.diff(arg)))
    for kind, lanes in [("avx2", 4), ("avx512", 8)]:
        ws = k.create_workspace(kind)
        assert (ws.kind, ws.lanes) == (kind, lanes)
        got = []
        for first in range(0, len(xs), lanes):
            ws.set_val(arg, xs[first:first + lanes])
            ws.forward()
            ws.set_diff(res, 1.0)
            ws.reverse()
            got += list(zip(ws.val(res), ws.diff(arg)))
        assert got == expected, kind
    # The arm64 kind belongs to the other family and stays refused.
    with pytest.raises(ValueError, match="kind 'arm64' is not available here"):
        k.create_workspace("arm64")


@x86_only
@pytest.mark.parametrize("backend", ["avx512", "avx512-c"])
def test_avx512_backends_without_the_instructions_say_why(backend):
    if HAS_AVX512:
        pytest.skip("this CPU has AVX-512: the backends install")
    k, arg, res = kernel()
    reason = ("the '%s' backend could not be installed: the CPU has no AVX-512 (its kernels need "
              "AVX-512F, VL, DQ and BW)" % backend)
    for _ in range(2):  # the core prints its notice once; the reason stays
        with pytest.warns(vx.BackendUnavailableWarning) as caught:
            result = k.compile(backend)
        assert (result["forward_kernels"], result["unavailable"]) == (0, reason)
        assert len(caught) == 1 and str(caught[0].message).startswith(reason + ". ")
    # Refused kernels leave the 8-lane workspace to the interpreter.
    values, _ = vx.evaluate_core(k, {res: []}, {arg: np.array([0.5, 1.0])}, 1, "avx512")
    assert values[res].tolist() == [0.5 * np.sin(0.5) + 1.0, np.sin(1.0) + 1.0]


@pytest.mark.parametrize("text, reason", [
    # A core notice without an installer line gives the notice's own reason.
    ("[vorx] the avx512-c backend needs a CPU with AVX-512 and this host does not have it "
     "(engine 2.0.0) - no kernels were installed for it.\n[vorx] Those segments replay on the "
     "interpreter: identical results, slower.\n",
     "the avx512-c backend needs a CPU with AVX-512 and this host does not have it"),
    ("[vorx] the scalar-c backend is not built into this engine (engine 2.0.0) - no kernels were "
     "installed for it.\n", "the scalar-c backend is not built into this engine"),
    # An installer line still wins over an earlier notice.
    ("[vorx] something - no kernels were installed for it.\n"
     "vorxng::processor::install: toolchain failed (rc=1)\n", "toolchain failed (rc=1)"),
])
def test_core_notices_carry_their_reason(text, reason):
    assert vx._compile_reason(text) == reason


def test_a_python_tape_reports_its_source_as_python():
    with recording(trace=True) as k:
        x = vx.idouble(0.5)
        arg = x.mark_as_input()
        (x * x + 3.0).exp().mark_as_output()
    text = k.trace_report(inputs={arg: "spot"})
    fences = {line for line in text.splitlines() if line.startswith("```") and line != "```"}
    assert fences == {"```python"}
    limits = text[text.rindex("## 7. Limits of this report"):]  # the source shows this file
    assert "DWARF" not in limits
    assert "Names come from the `inputs=` and `outputs=` maps given to the report" in limits
