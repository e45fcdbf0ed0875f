"""Workspace replays from Python on one core: acc = exp(acc * 0.001) + x
recorded 3000 times, then ws.forward(), and ws.set_diff + ws.reverse(), timed
on the interpreter and after compile(backend), in alternating rounds.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_reverse.py [rounds]

Each round times CALLS calls of each step on each workspace; the table gives
the median over the rounds of the microseconds per call, and the median of
the rounds' compiled / interpreted ratios.
"""
import os
import statistics
import sys
import time

import _vorx_ng as vx

STEPS = 3000
CALLS = 200
CASES = [("jit", "avx2"), ("jit-scalar", "scalar")]


def record():
    f = vx.Functions()
    f.start_recording()
    x = vx.idouble(0.5)
    arg = x.mark_as_input()
    acc = x
    for _ in range(STEPS):
        acc = vx.math.exp(acc * 0.001) + x
    res = acc.mark_as_output()
    f.stop_recording()
    return f, arg, res


def per_call(run):
    t0 = time.perf_counter()
    for _ in range(CALLS):
        run()
    return (time.perf_counter() - t0) / CALLS


def measure(kernel, arg, res, kind):
    ws = kernel.create_workspace(kind)
    ws.set_val(arg, [0.1 * i for i in range(ws.lanes)] if ws.lanes > 1 else 0.3)

    def reverse():
        ws.set_diff(res, 1.0)
        ws.reverse()

    ws.forward()
    reverse()
    return (lambda: per_call(ws.forward), lambda: per_call(reverse),
            lambda: (kernel.last_forward_used_compiled(), kernel.last_reverse_used_compiled()),
            lambda: (ws.val(res), ws.diff(arg)))


def pin_to_this_core():
    with open("/proc/self/stat") as f:
        cpu = int(f.read().rsplit(")", 1)[1].split()[36])
    os.sched_setaffinity(0, {cpu})


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 15
    pin_to_this_core()
    print(f"acc = exp(acc * 0.001) + x, {STEPS} steps; one core; microseconds per call, "
          f"median of {rounds} alternating rounds of {CALLS} calls")
    print("| kind | compile | kernels (fwd, rev) | ran compiled (fwd, rev) | step | interpreted us "
          "| compiled us | compiled / interpreted |")
    print("|---|---|---|---|---|---:|---:|---:|")
    for backend, kind in CASES:
        plain = record()
        compiled = record()
        info = compiled[0].compile(backend)
        runs = {"i": measure(*plain, kind), "c": measure(*compiled, kind)}
        assert runs["i"][3]() == runs["c"][3](), "compiled replay differs from the interpreter"
        times = {(w, s): [] for w in "ic" for s in (0, 1)}
        for r in range(rounds):
            for w in ("ic" if r % 2 == 0 else "ci"):
                for s in (0, 1):
                    times[(w, s)].append(runs[w][s]())
        used = runs["c"][2]()
        for s, step in ((0, "forward"), (1, "set_diff + reverse")):
            ti, tc = times[("i", s)], times[("c", s)]
            ratio = statistics.median(c / i for c, i in zip(tc, ti))
            print(f"| {kind} | {backend} | {info['forward_kernels']}, {info['reverse_kernels']} "
                  f"| {used[0]}, {used[1]} | {step} | {1e6 * statistics.median(ti):.1f} "
                  f"| {1e6 * statistics.median(tc):.1f} | {ratio:.2f} |")
        ti = [a + b for a, b in zip(times[("i", 0)], times[("i", 1)])]
        tc = [a + b for a, b in zip(times[("c", 0)], times[("c", 1)])]
        ratio = statistics.median(c / i for c, i in zip(tc, ti))
        print(f"| {kind} | {backend} | | | forward + set_diff + reverse "
              f"| {1e6 * statistics.median(ti):.1f} | {1e6 * statistics.median(tc):.1f} "
              f"| {ratio:.2f} |")


if __name__ == "__main__":
    main()
