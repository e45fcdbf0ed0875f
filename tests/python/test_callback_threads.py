"""Python callbacks on evaluate_core's worker threads: one thread state per
worker for its share of a batch, Ctrl-C during a batch, and threads still
replaying when the interpreter exits."""
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import _vorx_ng as vx
from conftest import recording


def block_kernel(f, df=lambda v: [[1.0]]):
    """r = ext(x) + 1 with ext given by f and df."""
    with recording() as k:
        x = vx.idouble(0.5)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, df, "ext")
        r = (u + 1).mark_as_output()
    return k, a, r


@pytest.mark.parametrize("threads", [1, 2, 4, 16])
def test_a_threading_local_lives_on_each_worker_through_a_batch(threads):
    local = threading.local()
    seen = {"calls": 0, "misses": 0, "threads": set()}

    def f(v):
        seen["calls"] += 1
        seen["threads"].add(threading.get_ident())
        if getattr(local, "mark", None) is None:
            local.mark = object()
            seen["misses"] += 1
        return [v[0]]

    k, a, r = block_kernel(f)
    for _ in range(3):
        seen.update(calls=0, misses=0, threads=set())
        values, _ = vx.evaluate_core(k, {r: []}, {a: np.arange(400.0)}, threads)
        np.testing.assert_array_equal(values[r], np.arange(400.0) + 1)
        assert seen["calls"] == 400
        # One miss per worker thread that called back, not one per call.
        assert seen["misses"] <= len(seen["threads"]) <= threads
    if threads == 1:
        # The one worker is the calling thread, with its own state.
        assert seen["misses"] == 0 and seen["threads"] == {threading.get_ident()}


@pytest.fixture
def sigint_raises():
    """Python's own SIGINT handler, also where the test runner was started
    with SIGINT ignored (a background job)."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def interrupt_after(started, delay=0.0):
    """Sends SIGINT to the process once started is set (then delay s)."""
    def body():
        started.wait()
        time.sleep(delay)
        os.kill(os.getpid(), signal.SIGINT)
    t = threading.Thread(target=body, daemon=True)
    t.start()
    return t


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals are handled on the main thread")
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_batch_of_callbacks_early(threads, sigint_raises):
    started = threading.Event()
    calls = []

    def f(v):
        calls.append(v[0])
        started.set()
        time.sleep(0.001)  # hands the interpreter lock on
        return [v[0]]

    k, a, r = block_kernel(f)
    started.clear()  # f ran once at record time
    n = 20000  # 20 s of callbacks on one thread, 5 s on four
    sender = interrupt_after(started)
    with pytest.raises(KeyboardInterrupt):
        vx.evaluate_core(k, {r: []}, {a: np.arange(float(n))}, threads)
    sender.join()
    assert len(calls) < n // 10
    # The kernel replays again.
    values, _ = vx.evaluate_core(k, {r: []}, {a: np.arange(8.0)}, threads)
    np.testing.assert_array_equal(values[r], np.arange(8.0) + 1)


def assert_interrupted_within_a_few_slices(run, scenarios):
    """run(n) replays a batch of n scenarios. A batch of 200 slices of
    `scenarios` each, with SIGINT sent after about one slice, raises
    KeyboardInterrupt well before it would end."""
    t0 = time.perf_counter()
    run(scenarios)
    slice_time = time.perf_counter() - t0
    started = threading.Event()
    sender = interrupt_after(started, delay=slice_time)
    started.set()
    t0 = time.perf_counter()
    with pytest.raises(KeyboardInterrupt):
        run(scenarios * 200)
    took = time.perf_counter() - t0
    sender.join()
    assert took < 50 * slice_time


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals are handled on the main thread")
@pytest.mark.parametrize("threads", [1, 4, 16])
def test_ctrl_c_stops_a_batch_of_short_callbacks_early(threads, sigint_raises):
    # Callbacks that never hand the lock on themselves, so that the workers
    # keep it between them.
    k, a, r = block_kernel(lambda v: [v[0] * 2.0], lambda v: [[2.0]])
    assert_interrupted_within_a_few_slices(
        lambda n: vx.evaluate_core(k, {r: [a]}, {a: np.linspace(0.0, 1.0, n)}, threads), 10000)


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals are handled on the main thread")
@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_batch_without_callbacks_early(threads, sigint_raises):
    # A long chain of operations, replayed on the scalar workspace.
    with recording() as k:
        x = vx.idouble(0.5)
        a = x.mark_as_input()
        y = x
        for i in range(500):
            y = vx.math.sin(y * 1.0001 + x)
        r = y.mark_as_output()
    assert_interrupted_within_a_few_slices(
        lambda n: vx.evaluate_core(k, {r: [a]}, {a: np.linspace(0.0, 1.0, n)}, threads, "scalar"),
        4000)


DAEMON = textwrap.dedent("""
    import sys, threading, time
    import numpy as np
    import _vorx_ng as vx

    started = threading.Event()

    form, threads, *short = sys.argv[1].split("-")

    def f(v):
        started.set()
        if not short:
            time.sleep(0.001)
        return [v[0] * 2.0]

    k = vx.Functions()
    k.start_recording()
    x = vx.idouble(0.5)
    a = x.mark_as_input()
    (u,) = vx.external_function([x], f, lambda v: [[2.0]], "ext")
    r = (u + 1).mark_as_output()
    k.stop_recording()

    def batches(threads):
        while True:
            vx.evaluate_core(k, {r: [a]}, {a: np.arange(4000.0)}, threads)

    def replays(_):
        ws = k.create_workspace()
        while True:
            ws.set_val(a, 1.5)
            ws.forward()
            ws.set_diff(r, 1.0)
            ws.reverse()

    threading.Thread(target=globals()[form], args=(int(threads),), daemon=True).start()
    started.wait()
    print("exiting", flush=True)
""")


# "-short": callbacks that do not sleep, so that the workers keep the lock
# between them.
@pytest.mark.parametrize("form", ["batches-1", "batches-4", "replays-1", "batches-4-short",
                                  "batches-16-short"])
def test_a_daemon_thread_replaying_at_exit_lets_the_process_exit(form, tmp_path):
    script = tmp_path / "daemon.py"
    script.write_text(DAEMON)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(4):
        done = subprocess.run([sys.executable, str(script), form], env=env,
                              capture_output=True, text=True, timeout=60)
        # As with a callback in pure Python: a plain exit, nothing printed.
        assert (done.returncode, done.stdout, done.stderr) == (0, "exiting\n", "")


AFTER_EXIT = textwrap.dedent("""
    import atexit
    import numpy as np
    import _vorx_ng as vx

    k = vx.Functions()
    k.start_recording()
    x = vx.idouble(0.5)
    a = x.mark_as_input()
    (u,) = vx.external_function([x], lambda v: [10 * v[0]], lambda v: [[10.0]], "ext")
    r = (u + 1).mark_as_output()
    k.stop_recording()
    xs = np.arange(4.0)
    print(list(vx.evaluate_core(k, {r: []}, {a: xs}, 2)[0][r]))
    atexit._run_exitfuncs()  # the exit has begun, as far as callbacks go
    # On the thread that runs the exit, callbacks still run ...
    print(list(vx.evaluate_core(k, {r: []}, {a: xs}, 1)[0][r]))
    # ... but not on workers: the batch says so instead of returning values.
    try:
        vx.evaluate_core(k, {r: []}, {a: xs}, 2)
    except RuntimeError as e:
        print(e)
""")


def test_after_the_exit_hooks_a_batch_on_workers_raises_instead_of_skipping_callbacks(tmp_path):
    script = tmp_path / "after_exit.py"
    script.write_text(AFTER_EXIT)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, str(script)], env=env, capture_output=True,
                          text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.splitlines() == [
        "[1.0, 11.0, 21.0, 31.0]", "[1.0, 11.0, 21.0, 31.0]",
        "external_function: the interpreter is exiting, so the block's Python callbacks were "
        "not called"]


FORK = textwrap.dedent("""
    import os, sys, threading, time
    import numpy as np
    import _vorx_ng as vx

    def kernel(f):
        k = vx.Functions()
        k.start_recording()
        x = vx.idouble(0.5)
        a = x.mark_as_input()
        (u,) = vx.external_function([x], f, lambda v: [[1.0]], "ext")
        r = (u + 1).mark_as_output()
        k.stop_recording()
        return k, a, r

    busy = threading.Event()

    def f(v):
        busy.set()
        if sys.argv[1] == "sleeping":
            time.sleep(0.001)
        return [v[0]]

    k, a, r = kernel(f)
    busy.clear()
    threading.Thread(target=lambda: [vx.evaluate_core(k, {r: []}, {a: np.arange(400.0)}, 4)
                                     for _ in iter(int, 1)], daemon=True).start()
    busy.wait()
    pid = os.fork()  # while workers of the other thread call back
    if pid == 0:
        k2, a2, r2 = kernel(lambda v: [2 * v[0]])
        for threads in (1, 4):
            values = vx.evaluate_core(k2, {r2: []}, {a2: np.arange(100.0)}, threads)[0][r2]
            assert (values == 2 * np.arange(100.0) + 1).all()
        sys.exit(7)
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status))
""")


@pytest.mark.parametrize("callbacks", ["sleeping", "short"])
def test_a_child_forked_during_a_batch_replays_and_exits(callbacks, tmp_path):
    if "asan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the sanitizer's allocator keeps the lock a thread held at the fork: "
                    "the child's first allocation of that size waits for ever")
    script = tmp_path / "fork.py"
    script.write_text(FORK)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    for _ in range(3):
        done = subprocess.run([sys.executable, "-W", "ignore::DeprecationWarning", str(script),
                               callbacks], env=env, capture_output=True, text=True, timeout=60)
        assert (done.returncode, done.stdout, done.stderr) == (0, "7\n", "")
