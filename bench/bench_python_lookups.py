"""Forward replays of lookups: per replay, the interpreter against the
kernels of compile("jit") on avx2 lanes and compile("jit-scalar") on the
scalar kind, for lists and tables of 4 to 4,096 elements, in one run.

Each tape searches a table of n knots 16 times (vx.lower_bound, keys spread
by an input so that the lanes pick different elements) and reads a list of
n values at each result (vx.get): a list of inputs (consecutive slots), or
of values computed in the tape (a * c_k + b, slots apart). The figure is the
median over alternating rounds of Workspace.forward, per replay; every
compiled replay gives the interpreter's bytes.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_lookups.py [rounds]
"""
import statistics
import sys
import time

import numpy as np

import _vorx_ng as vx

SIZES = (4, 12, 32, 128, 1024, 4096)
LOOKUPS = 16
ROWS = (("jit", "avx2"), ("jit-scalar", "scalar"))


def record(n, computed):
    f = vx.Functions()
    f.start_recording()
    x, a, b = vx.idouble(0.5), vx.idouble(1.25), vx.idouble(-0.5)
    args = [x.mark_as_input(), a.mark_as_input(), b.mark_as_input()]
    if computed:
        values = [a * (0.01 * k) + b for k in range(n)]
    else:
        values = [vx.idouble(0.01 * k) for k in range(n)]
        args += [v.mark_as_input() for v in values]
    knots = [k / n for k in range(n)]
    y = 0.0
    for j in range(LOOKUPS):
        y = y + vx.get(values, vx.lower_bound(knots, x + 0.05 * j))
    res = y.mark_as_output()
    f.stop_recording()
    return f.save_tape(), args, res


def workspace(tape, backend, kind, args):
    f = vx.Functions()
    f.load_tape(tape)
    if backend:
        info = f.compile(backend)
        assert info["unavailable"] is None and info["forward_kernels"] >= 1, info
    ws = f.create_workspace(kind)
    lanes = ws.lanes
    for i, a in enumerate(args):
        col = [(0.37 * (l + 1) + 0.11 * i) % 1.0 for l in range(lanes)]
        ws.set_val(a, col if lanes > 1 else col[0])
    return f, ws


def per_replay(ws, repeats):
    t0 = time.perf_counter()
    for _ in range(repeats):
        ws.forward()
    return (time.perf_counter() - t0) / repeats


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    print(f"Workspace.forward per replay, {LOOKUPS} searches of n knots and reads of a list of n "
          f"values; median of {rounds} alternating rounds")
    print("| list | n | backend, kind | interpreted us | compiled us | compiled / interpreted |")
    print("|---|---:|---|---:|---:|---:|")
    for computed in (False, True):
        for n in SIZES:
            tape, args, res = record(n, computed)
            for backend, kind in ROWS:
                fi, wi = workspace(tape, None, kind, args)
                fc, wc = workspace(tape, backend, kind, args)
                wi.forward()
                wc.forward()
                assert np.asarray(wc.val(res)).tobytes() == np.asarray(wi.val(res)).tobytes()
                assert fc.last_forward_used_compiled() is True
                repeats = max(20, 20000 // n)
                ti, tc = [], []
                for r in range(rounds):
                    for which in ("ic" if r % 2 == 0 else "ci"):
                        t = per_replay(wi if which == "i" else wc, repeats)
                        (ti if which == "i" else tc).append(t)
                ratio = statistics.median(c / i for c, i in zip(tc, ti))
                print(f"| {'computed' if computed else 'inputs'} | {n} | {backend}, {kind} | "
                      f"{1e6 * statistics.median(ti):.2f} | {1e6 * statistics.median(tc):.2f} | "
                      f"{ratio:.2f} |")


if __name__ == "__main__":
    main()
