"""Functions.compile: backend names, the default workspace kind, captured
diagnostics and their reason, and compiled replays equal to the interpreter."""
import json
import os
import platform
import shutil
import subprocess
import sys
import warnings

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import needs_avx512, recording

X86 = platform.machine() in ("x86_64", "AMD64")
FOREIGN = "arm64-jit" if X86 else "avx2"
FOREIGN_REASON = ("it emits arm64 machine code and needs an arm64 host" if X86
                  else "it emits x86-64 machine code and needs an x86-64 host")


def kernel():
    """A few operations over two inputs, sealed."""
    with recording() as k:
        x, y = vx.idouble(1.5), vx.idouble(-0.5)
        ax, ay = x.mark_as_input(), y.mark_as_input()
        t = x * y
        for _ in range(4):
            t = t * x + y / (x * x + 1.0) - 0.25 * t
        res = t.mark_as_output()
    return k, ax, ay, res


def fresh_copy(k):
    other = vx.Functions()
    other.load_tape(k.save_tape())
    return other


def compile_quietly(k, backend):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = k.compile(backend)
    return result, [w for w in caught if issubclass(w.category, vx.BackendUnavailableWarning)]


C_BACKENDS = [("scalar-c", "scalar")] + ([("avx2-c", "avx2")] if X86 else []) + \
             [pytest.param("avx512-c", "avx512", marks=needs_avx512)]


@pytest.mark.parametrize("backend, kind", C_BACKENDS)
def test_compiled_replays_match_the_interpreter_bit_for_bit(backend, kind):
    k, ax, ay, res = kernel()
    xs = np.linspace(-3.0, 3.0, 37)
    ys = np.linspace(0.5, 2.0, 37)
    request, inputs = {res: [ax, ay]}, {ax: xs, ay: ys}
    plain = vx.evaluate_core(k, request, inputs, 2, kind)
    compiled = fresh_copy(k)
    result, warned = compile_quietly(compiled, backend)
    assert result["forward_kernels"] >= 1 and result["backend"] == backend
    assert result["unavailable"] is None and not warned
    assert compiled.create_workspace().kind == kind   # the default follows the compile
    got = vx.evaluate_core(compiled, request, inputs, 2)
    assert compiled.last_forward_used_compiled() and compiled.last_reverse_used_compiled()
    assert got[0][res].tobytes() == plain[0][res].tobytes()
    for a in (ax, ay):
        assert got[1][res][a].tobytes() == plain[1][res][a].tobytes()


def test_default_kind_is_set_once_and_reset_by_a_recording():
    k, *_ = kernel()
    assert compile_quietly(k, "scalar-c")[0]["forward_kernels"] >= 1
    if X86:
        compile_quietly(k, "avx2-c")
    assert k.create_workspace().kind == "scalar"
    k.start_recording()
    k.stop_recording()
    assert k.create_workspace().kind == "scalar"


def test_names_and_unknown_backend():
    k, *_ = kernel()
    with pytest.raises(ValueError, match="compile: unknown backend 'JIT'"):
        k.compile("JIT")
    with pytest.raises(TypeError):
        k.compile(3)
    for name in (None, "", "scalar"):
        assert compile_quietly(fresh_copy(k), name)[0]["backend"] == "scalar"
    assert compile_quietly(fresh_copy(k), "auto")[0]["backend"] == ("jit" if X86 else "arm64-jit")


def test_compile_without_a_sealed_tape_is_refused():
    # Before stop_recording() and on a Functions that never recorded, for a
    # backend the host runs and for one it does not.
    text = r"^compile: this Functions has no sealed tape \(stop_recording\(\) first\)$"
    for backend in (None, FOREIGN):
        with pytest.raises(RuntimeError, match=text):
            vx.Functions().compile(backend)
        with recording() as k:
            x = vx.idouble(1.0)
            x.mark_as_input()
            (x * 3.0).mark_as_output()
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                with pytest.raises(RuntimeError, match=text):
                    k.compile(backend)
        assert compile_quietly(k, backend)[0]["backend"] == (backend or "scalar")


def test_foreign_backend_reports_the_host_reason_every_time(monkeypatch):
    k, ax, ay, res = kernel()
    for _ in range(2):
        result, warned = compile_quietly(k, FOREIGN)
        assert result["forward_kernels"] == 0
        assert result["unavailable"] == (f"the '{FOREIGN}' backend could not be installed: "
                                         f"{FOREIGN_REASON}")
        assert len(warned) == 1 and "The tape now has 0 forward" in str(warned[0].message)
    monkeypatch.setenv("VORX_NG_COMPILE_RAW_STDERR", "1")
    result, warned = compile_quietly(k, FOREIGN)
    assert result["unavailable"].endswith(FOREIGN_REASON) and not warned
    # A warning filter that raises does not make compile raise.
    monkeypatch.setenv("VORX_NG_COMPILE_RAW_STDERR", "0")
    with warnings.catch_warnings():
        warnings.simplefilter("error", vx.BackendUnavailableWarning)
        assert k.compile(FOREIGN)["forward_kernels"] == 0


def test_serial_and_threaded_compile_install_the_same(monkeypatch):
    k, ax, ay, res = kernel()
    backend = "jit-scalar" if X86 else "scalar"
    results = []
    for serial in ("1", "0"):
        monkeypatch.setenv("VORXNG_SERIAL_COMPILE", serial)
        copy = fresh_copy(k)
        result = compile_quietly(copy, backend)[0]
        # The core may print its notice once only: compare what was installed.
        results.append((result["forward_kernels"], result["reverse_kernels"]))
        values, _ = vx.evaluate_core(copy, {res: []}, {ax: 0.5, ay: 2.0})
        assert values[res].tolist() == vx.evaluate_core(k, {res: []}, {ax: 0.5, ay: 2.0})[0][res].tolist()
    assert results[0] == results[1]


@pytest.mark.parametrize("text, reason", [
    ("", None),
    ("plain noise\n", None),
    ("x\nvorxng::processor::install: toolchain failed (rc=2)\nmore\n", "toolchain failed (rc=2)"),
    ("notice: no kernels were installed\n", "the backend could not be installed"),
    ("no kernels were installed\nvorxng::processor::install: bad op \r  \n", "bad op"),
    ("vorxng::processor::install\n", "the backend could not be installed"),
    ("vorxng::processor::install: " + "a" * 250, "a" * 197 + "..."),
    ("vorxng::processor::install: " + "a" * 196 + "\u00e9" * 5, "a" * 196 + "..."),
])
def test_reason_parsing(text, reason):
    assert vx._compile_reason(text) == reason


def test_a_refused_backend_leaves_every_segment_to_the_next_one():
    def square_plus_three():
        with recording() as k:
            x = vx.idouble(1.5)
            x.mark_as_input()
            (x * x + 3.0).mark_as_output()
        return k

    fresh = compile_quietly(square_plus_three(), "auto")[0]
    assert fresh["forward_kernels"] >= 1 and fresh["reverse_kernels"] >= 1
    k = square_plus_three()
    refused, warned = compile_quietly(k, FOREIGN)
    assert refused["forward_kernels"] == 0 and refused["reverse_kernels"] == 0
    assert refused["unavailable"] is not None and len(warned) == 1
    after, warned = compile_quietly(k, "auto")
    assert after == fresh and not warned


HERE = os.path.dirname(os.path.abspath(__file__))

# A child interpreter with thread_alloc_failure.c preloaded: the kernel()
# above compiled with the allocations of every thread but the caller's
# failing, then replayed beside a copy that holds no kernels.
NO_MEMORY_CHILD = r"""
import ctypes, json, sys, warnings
import numpy as np
import _vorx_ng as vx
sys.path.insert(0, sys.argv[1])
from test_compile import compile_quietly, fresh_copy, kernel

k, ax, ay, res = kernel()
plain = fresh_copy(k)
fail = ctypes.CDLL(None).vorx_fail_other_threads
fail(1)
try:
    result, warned = compile_quietly(k, "auto")
finally:
    fail(0)
fresh, _ = compile_quietly(fresh_copy(k), "auto")
request = {res: [ax, ay]}
inputs = {ax: np.linspace(-3.0, 3.0, 9), ay: np.linspace(0.5, 2.0, 9)}
kind = k.create_workspace().kind
got = vx.evaluate_core(k, request, inputs, 1, kind)
compiled = k.last_forward_used_compiled()
want = vx.evaluate_core(plain, request, inputs, 1, kind)
same = (got[0][res].tobytes() == want[0][res].tobytes()
        and all(got[1][res][a].tobytes() == want[1][res][a].tobytes() for a in (ax, ay)))
print(json.dumps({"result": result, "warnings": len(warned), "fresh": fresh, "same": same,
                  "compiled": compiled}))
"""


@pytest.fixture(scope="module")
def thread_alloc_failure(tmp_path_factory):
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's allocator is preloaded: no other allocator can go before it")
    cc = shutil.which(os.environ.get("CC", "cc"))
    if not cc:
        pytest.skip("no C compiler")
    out = str(tmp_path_factory.mktemp("alloc") / "thread_alloc_failure.so")
    subprocess.run([cc, "-shared", "-fPIC", "-O1", "-Wall", "-Werror", "-o", out,
                    os.path.join(HERE, "thread_alloc_failure.c")], check=True,
                   env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
    return out


@pytest.mark.parametrize("serial", ["0", "1"])
def test_memory_running_out_on_the_reverse_thread_reaches_the_caller(thread_alloc_failure, serial):
    env = dict(os.environ, LD_PRELOAD=thread_alloc_failure, VORXNG_SERIAL_COMPILE=serial,
               OPENBLAS_NUM_THREADS="1", PYTHONDONTWRITEBYTECODE="1")
    child = subprocess.run([sys.executable, "-c", NO_MEMORY_CHILD, HERE], env=env,
                           capture_output=True, text=True, timeout=120)
    assert child.returncode == 0, child.stderr
    seen = json.loads(child.stdout.splitlines()[-1])
    result, fresh = seen["result"], seen["fresh"]
    assert fresh["forward_kernels"] >= 1 and fresh["reverse_kernels"] >= 1
    assert fresh["unavailable"] is None
    assert seen["same"] and seen["compiled"]
    assert result["forward_kernels"] == fresh["forward_kernels"]
    if serial == "1":
        # Everything runs on the caller's thread, which has memory.
        assert result == fresh and seen["warnings"] == 0
    else:
        assert result["reverse_kernels"] == 0
        assert result["unavailable"] == ("the '%s' backend could not be installed: memory ran out "
                                         "while compiling" % result["backend"])
        assert seen["warnings"] == 1
