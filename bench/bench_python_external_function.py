"""Replays of an external_function block from Python on one core: a block of
n inputs and n outputs (y_i = x_i * x_{i+1}, its Jacobian two entries a row)
whose callbacks return lists, or NumPy arrays, recorded between a marked
input per x_i and an output sum(y). Timed per call: ws.forward(),
ws.set_diff + ws.reverse(), and evaluate_core (value and gradient) per
scenario on one thread, beside the bare calls of f and of df in Python on
the same values.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_external_function.py [rounds]

The table gives the median over the rounds of the microseconds per call and
of each round's ratio of the replay to the bare callback it makes (f for a
forward, df for a reverse, both for evaluate_core): what the block adds to
the user's own Python.
"""
import statistics
import sys
import time

import numpy as np

import _vorx_ng as vx
from bench_python_reverse import pin_to_this_core

CALLS = 400
SCENARIOS = 256
SIZES = [1, 10, 50]


def callbacks(n, shape):
    """f and df of y_i = x_i * x_{(i+1) % n}, returning lists or arrays."""
    nxt = [(i + 1) % n for i in range(n)]
    if shape == "list":
        def f(v):
            return [v[i] * v[j] for i, j in enumerate(nxt)]

        def df(v):
            rows = [[0.0] * n for _ in range(n)]
            for i, j in enumerate(nxt):
                rows[i][i] += v[j]
                rows[i][j] += v[i]
            return rows
    else:
        idx = np.arange(n)
        nx = np.array(nxt)

        def f(v):
            a = np.asarray(v)
            return a * a[nx]

        def df(v):
            a = np.asarray(v)
            rows = np.zeros((n, n))
            np.add.at(rows, (idx, idx), a[nx])
            np.add.at(rows, (idx, nx), a)
            return rows
    return f, df


def record(n, f, df):
    k = vx.Functions()
    k.start_recording()
    xs = [vx.idouble(1.0 + 0.01 * i) for i in range(n)]
    handles = [x.mark_as_input() for x in xs]
    ys = vx.external_function(xs, f, df, "ext")
    total = ys[0]
    for y in ys[1:]:
        total = total + y
    res = total.mark_as_output()
    k.stop_recording()
    return k, handles, res


def per_call(run, calls=CALLS):
    t0 = time.perf_counter()
    for _ in range(calls):
        run()
    return (time.perf_counter() - t0) / calls


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    pin_to_this_core()
    print(f"external_function block of n inputs and n outputs; one core; microseconds per call, "
          f"median of {rounds} rounds ({CALLS} calls, evaluate_core: {SCENARIOS} scenarios)")
    print("| n | callbacks return | step | replay us | bare callback us | replay / bare |")
    print("|---:|---|---|---:|---:|---:|")
    for n in SIZES:
        for shape in ("list", "numpy"):
            f, df = callbacks(n, shape)
            k, handles, res = record(n, f, df)
            ws = k.create_workspace()
            values = [1.0 + 0.02 * i for i in range(n)]
            for h, x in zip(handles, values):
                ws.set_val(h, x)
            inputs = {h: np.linspace(0.5, 1.5, SCENARIOS) + 0.01 * i
                      for i, h in enumerate(handles)}

            def reverse():
                ws.set_diff(res, 1.0)
                ws.reverse()

            def evaluate():
                vx.evaluate_core(k, {res: handles}, inputs, 1)

            steps = [("forward", ws.forward, lambda: f(values)),
                     ("set_diff + reverse", reverse, lambda: df(values)),
                     ("evaluate_core per scenario", evaluate,
                      lambda: (f(values), df(values)))]
            ws.forward()
            reverse()
            for name, run, bare in steps:
                scale = SCENARIOS if run is evaluate else 1
                calls = max(4, CALLS // scale) if run is evaluate else CALLS
                tr, tb = [], []
                for _ in range(rounds):
                    tr.append(per_call(run, calls) / scale)
                    tb.append(per_call(bare))
                ratio = statistics.median(r / b for r, b in zip(tr, tb))
                print(f"| {n} | {shape} | {name} | {1e6 * statistics.median(tr):.2f} "
                      f"| {1e6 * statistics.median(tb):.2f} | {ratio:.2f} |")


if __name__ == "__main__":
    main()
