"""Replays of an external_function block from Python on one core: a block of
n inputs and n outputs (y_i = x_i * x_{i+1}, its Jacobian two entries a row)
whose callbacks return lists, or NumPy arrays, recorded between a marked
input per x_i and an output sum(y). Timed per call: ws.forward(),
ws.set_diff + ws.reverse(), and evaluate_core (value and gradient) per
scenario on one thread, beside the bare calls of f and of df in Python on
the same values. Then evaluate_core (value and gradient) on 1, 2, 4 and 16
threads of three tapes: the n=10 list block alone, and a block of one input
and one output (a volatility from the input) under 20 or 200 recorded
operations (mul, add, sqrt, log, exp) that read it and the input.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_external_function.py [rounds] [--threads]

The first table gives the median over the rounds of the microseconds per
call and of each round's ratio of the replay to the bare callback it makes
(f for a forward, df for a reverse, both for evaluate_core): what the block
adds to the user's own Python. --threads prints only the second table: the
process is pinned to four of the cores it may run on (the four highest
numbered; start it under `taskset -c 11-14` to choose them), each
(tape, threads) pair gets as many scenarios per call as make a call of about
40 ms, and each round times one call per thread count, in an order that
rotates from round to round; the table gives the median microseconds per
scenario and the median of each round's ratio to the same round's one-thread
time.
"""
import argparse
import os
import statistics
import time

import numpy as np

import _vorx_ng as vx
from bench_python_reverse import pin_to_this_core

CALLS = 400
SCENARIOS = 256
SIZES = [1, 10, 50]
THREADS = [1, 2, 4, 16]
THREAD_CORES = 4
CALL_SECONDS = 0.04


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


def one_core_rows(rounds):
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


def vol_callbacks():
    """A volatility from the spot, a block of one input and one output."""
    def f(v):
        return [0.2 + 0.05 * v[0] * v[0]]

    def df(v):
        return [[0.1 * v[0]]]
    return f, df


def record_priced(ops):
    """x, vol = f(x), then ops recorded operations on vol and x, in steps
    acc = exp(log(sqrt(acc * vol + x))) of five each."""
    f, df = vol_callbacks()
    k = vx.Functions()
    k.start_recording()
    x = vx.idouble(1.0)
    handle = x.mark_as_input()
    vol, = vx.external_function([x], f, df, "vol")
    acc = x
    for _ in range(ops // 5):
        acc = vx.math.exp(vx.math.log(vx.math.sqrt(acc * vol + x)))
    res = acc.mark_as_output()
    k.stop_recording()
    return k, {res: [handle]}, [handle]


def record_block_alone(n):
    """The n x n list block with nothing else: its outputs marked, y_0's
    gradient and every value requested."""
    f, df = callbacks(n, "list")
    k = vx.Functions()
    k.start_recording()
    xs = [vx.idouble(1.0 + 0.01 * i) for i in range(n)]
    handles = [x.mark_as_input() for x in xs]
    ys = vx.external_function(xs, f, df, "ext")
    outs = [y.mark_as_output() for y in ys]
    k.stop_recording()
    request = {outs[0]: handles}
    request.update({r: [] for r in outs[1:]})
    return k, request, handles


def scenario_inputs(handles, scenarios):
    return {h: np.linspace(0.5, 1.5, scenarios) + 0.01 * i for i, h in enumerate(handles)}


def thread_cores(allowed):
    """Four of the cores the process may run on, the highest numbered."""
    return set(sorted(allowed)[-THREAD_CORES:])


def same_results(a, b):
    return all(np.array_equal(a[0][r], b[0][r]) and
               all(np.array_equal(a[1][r][h], b[1][r][h]) for h in a[1][r]) for r in a[0])


def scenarios_for(k, request, handles, threads):
    """A multiple of 256 scenarios that make a call of about CALL_SECONDS."""
    scenarios = 1024
    for _ in range(2):
        inputs = scenario_inputs(handles, scenarios)
        t0 = time.perf_counter()
        vx.evaluate_core(k, request, inputs, threads)
        took = time.perf_counter() - t0
        scenarios = min(1 << 18, max(1024, 256 * round(scenarios * CALL_SECONDS / took / 256)))
    return scenarios


def thread_rows(rounds, cores):
    os.sched_setaffinity(0, cores)
    tapes = [("10 x 10 block alone", *record_block_alone(10)),
             ("1 x 1 block + 20 ops", *record_priced(20)),
             ("1 x 1 block + 200 ops", *record_priced(200))]
    # Per tape, per thread count: the scenarios of a call, its inputs and
    # the seconds per scenario of each round.
    rows = []
    for name, k, request, handles in tapes:
        small = scenario_inputs(handles, 64)
        one = vx.evaluate_core(k, request, small, 1)
        for threads in THREADS[1:]:
            assert same_results(one, vx.evaluate_core(k, request, small, threads)), (name, threads)
        runs = []
        for threads in THREADS:
            scenarios = scenarios_for(k, request, handles, threads)
            runs.append((threads, scenarios, scenario_inputs(handles, scenarios), []))
        rows.append((name, k, request, runs))
    for r in range(rounds):
        for name, k, request, runs in rows:
            shift = r % len(runs)
            for threads, scenarios, inputs, times in runs[shift:] + runs[:shift]:
                t0 = time.perf_counter()
                vx.evaluate_core(k, request, inputs, threads)
                times.append((time.perf_counter() - t0) / scenarios)
    listed = ",".join(str(c) for c in sorted(cores))
    print(f"evaluate_core (value and gradient) of a tape with an external_function block whose "
          f"callbacks return lists; pinned to {len(cores)} cores ({listed}); microseconds per "
          f"scenario, median of {rounds} rounds of one call per thread count (order rotating), "
          f"and the median of each round's ratio to its one-thread time")
    print("| tape | threads | scenarios per call | us per scenario | / 1 thread |")
    print("|---|---:|---:|---:|---:|")
    for name, k, request, runs in rows:
        one = runs[0][3]
        for threads, scenarios, inputs, times in runs:
            ratio = statistics.median(t / o for t, o in zip(times, one))
            print(f"| {name} | {threads} | {scenarios} | {1e6 * statistics.median(times):.2f} "
                  f"| {ratio:.2f} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("rounds", nargs="?", type=int, default=9)
    parser.add_argument("--threads", action="store_true",
                        help="only the evaluate_core rows by thread count")
    args = parser.parse_args()
    cores = thread_cores(os.sched_getaffinity(0))
    if not args.threads:
        one_core_rows(args.rounds)
        print()
    thread_rows(args.rounds, cores)


if __name__ == "__main__":
    main()
