"""evaluate_core on five books, value and every sensitivity per scenario:
the Black-Scholes portfolio (100 calls, 102 sensitivities), a bond book on
a 32-node discount curve (60 cash flows, 32 bucketed deltas), a smile book
(90 calls on one spot, 4 sensitivities) twice: its vols read from a 12-node
smile computed in the tape through vx.lower_bound and vx.get, and the same
vols' trend computed without the lookup; and a grid book (50 calls, 6
sensitivities) whose vols are interpolated bilinearly in a grid of 6
expiries x 10 strikes computed in the tape from four smile parameters, by
vx.lower_bound and vx.get; in one run.

For each book, on one core: evaluate_core on the interpreter and after
compile("jit"), in alternating runs, and the median of their ratios
(compiled / interpreted), beside the C path's ratio for the same workload
(build/bench/bench_workloads, AVX2 JIT over the AVX2 interpreter, fwd+rev);
the grid book also forward alone (value only), and both ways after
compile("jit-scalar") on the scalar kind against the scalar interpreter;
then the portfolio on 1, 2, 4 and 8 threads, beside the same portfolio's
value on NumPy float arrays and the C interface baseline
(build/bench/bench_evaluate).

    ninja -C build _vorx_ng bench_evaluate bench_workloads
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_evaluate.py [scenarios]

The portfolio's tape comes from build/bench/bench_evaluate, which records it
through the C interface and prints its own rates. The curve book is recorded
here as a user would: its rates are idoubles read through vx.lower_bound and
vx.get, the function W5 of bench/workloads.h.
"""
import os
import csv
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import _vorx_ng as vx

OPTIONS = 100
BUILD = os.environ.get("VORXNG_BENCH_BUILD", "build")
BACKEND, KIND = "jit", "avx2"   # the C path's row of the same kernels: "AVX2 JIT"
C_ROW = "compiled AVX2 JIT"
PAIRS = 9                       # alternating interpreted / compiled runs per book
TARGET_RATIO, TARGET_GAP = 0.75, 0.15
SMILE_GAP = 0.10                # the lookup book's ratio over the one without it
GRID_TARGET = 1.0               # the grid book's compiled / interpreted, value and gradient

# The curve book (W5 in bench/workloads.h): pillars t_k = 8 (k / 31)^1.5,
# semiannual coupons, the book's age a passive input.
NODES = 32
MATURITY = (2.0, 3.0, 5.0, 7.0, 6.0, 7.0)
COUPON = (0.03, 0.025, 0.04, 0.0175, 0.05, 0.0325)
QUANTITY = (1.0, 2.0, 1.5, 1.0, 0.5, 3.0)
PILLARS = [8.0 * (k / (NODES - 1)) ** 1.5 for k in range(NODES)]


def flows(b):
    return int(2.0 * MATURITY[b] + 0.5)


def scenarios(n):
    """Columns S, r, sigma_0 .. sigma_99 of scenarios 0 .. n-1."""
    j = np.arange(n)
    cols = [100.0 * (1.0 + np.fmod(0.001 * j, 0.2)), 0.01 + 0.0001 * (j % 50)]
    cols += [0.2 + 0.001 * ((i + j) % 100) for i in range(OPTIONS)]
    return cols


def erfc(x):
    # Chebyshev fit with fractional error below 1.2e-7: enough for a value-only
    # speed comparison (NumPy has no erfc of its own).
    z = np.abs(x)
    t = 1.0 / (1.0 + 0.5 * z)
    poly = -z * z - 1.26551223 + t * (1.00002368 + t * (0.37409196 + t * (0.09678418 + t * (
        -0.18628806 + t * (0.27886807 + t * (-1.13520398 + t * (1.48851587 + t * (
            -0.82215223 + t * 0.17087277))))))))
    r = t * np.exp(poly)
    return np.where(x >= 0.0, r, 2.0 - r)


def numpy_portfolio(cols):
    S, r = cols[0], cols[1]
    V = np.zeros_like(S)
    for i in range(OPTIONS):
        K, T = 80.0 + 0.4 * i, 0.25 + 0.02 * i
        sg = cols[2 + i]
        den = sg * np.sqrt(T)
        d1 = (np.log(S / K) + (r + sg * sg * 0.5) * T) / den
        d2 = d1 - den
        c = S * erfc(d1 * -0.7071067811865476) * 0.5 - np.exp(r * -T) * K * erfc(
            d2 * -0.7071067811865476) * 0.5
        V = V + c * (1.0 + i % 3)
    return V


def curve_scenarios(n):
    """Columns r_0 .. r_31 and the age of scenarios 0 .. n-1."""
    j = np.arange(n)
    rates = [0.02 + 0.015 * (1.0 - np.exp(-PILLARS[k] / 3.0)) + 0.0001 * ((k + j) % 11 - 5)
             for k in range(NODES)]
    return rates, 0.0041 * (j % 61)


def curve_book(rates, age, exp, lower_bound, get):
    """The book's PV; rates and age are numbers or idoubles, lower_bound and
    get the lookups (the recorded ones, or NumPy's on float columns)."""
    knots, time_l, time_r = PILLARS[1:], PILLARS[:-1], PILLARS[1:]
    rate_l, rate_r = rates[:-1], rates[1:]
    pv = 0.0
    for b in range(len(MATURITY)):
        coupon, nf, bond = 50.0 * COUPON[b], flows(b), 0.0
        for f in range(1, nf + 1):
            t = 0.5 * f - age
            i = lower_bound(knots, t)
            t0, t1 = get(time_l, i), get(time_r, i)
            r0, r1 = get(rate_l, i), get(rate_r, i)
            r = r0 + (r1 - r0) * ((t - t0) / (t1 - t0))
            bond = bond + exp(-(r * t)) * (coupon + 100.0 if f == nf else coupon)
        pv = pv + bond * QUANTITY[b]
    return pv


def numpy_curve_book(rates, age):
    table = [np.asarray(c) for c in rates]
    lanes = np.arange(len(age))

    def get(column_list, i):
        if isinstance(column_list[0], float):
            return np.asarray(column_list)[i]
        return np.stack(column_list)[i, lanes]

    return curve_book(table, age, np.exp,
                      lambda knots, t: np.searchsorted(np.asarray(knots), t, side="left"), get)


def record_curve_book():
    rates0, age0 = curve_scenarios(1)
    f = vx.Functions()
    f.start_recording()
    rates = [vx.idouble(float(c[0])) for c in rates0]
    args = [r.mark_as_input() for r in rates]
    age = vx.idouble(float(age0[0]))
    age_arg = age.mark_as_input_no_diff()
    res = curve_book(rates, age, vx.math.exp, vx.lower_bound, vx.get).mark_as_output()
    f.stop_recording()
    return f.save_tape(), args, age_arg, res


# The smile book: calls of strikes K_i = 80 + 0.45 i and expiries T_i =
# 0.25 + 0.02 i; the smile's nodes grid[k] = s0 + skew (k - 5) 0.01 sit at
# moneyness K / S = 0.7 + 0.05 k.
SMILE_OPTIONS, SMILE_NODES = 90, 12
SMILE_KNOTS = [0.7 + 0.05 * k for k in range(SMILE_NODES)]


def smile_scenarios(n):
    """Columns S, r, s0 and skew of scenarios 0 .. n-1."""
    j = np.arange(n)
    return [100.0 * (1.0 + np.fmod(0.001 * j, 0.2)), 0.01 + 0.0001 * (j % 50),
            0.2 + 0.001 * (j % 100), -0.3 + 0.002 * (j % 70)]


def smile_book(S, r, s0, skew, lookup):
    """The book's value on idoubles; with lookup each vol is the smile node
    at lower_bound(knots, K / S), else the smile's trend at K / S."""
    grid = [s0 + skew * ((k - 5) * 0.01) for k in range(SMILE_NODES)] if lookup else None
    V = 0.0
    for i in range(SMILE_OPTIONS):
        K, T = 80.0 + 0.45 * i, 0.25 + 0.02 * i
        m = K / S
        if lookup:
            sg = vx.get(grid, vx.lower_bound(SMILE_KNOTS, m))
        else:
            sg = s0 + skew * ((m - 0.95) * 0.2)
        den = sg * T ** 0.5
        d1 = (vx.math.log(S / K) + (r + sg * sg * 0.5) * T) / den
        d2 = d1 - den
        c = S * vx.math.erfc(d1 * -0.7071067811865476) * 0.5 - vx.math.exp(r * -T) * K * \
            vx.math.erfc(d2 * -0.7071067811865476) * 0.5
        V = V + c * (1.0 + i % 3)
    return V


def record_smile_book(lookup):
    f = vx.Functions()
    f.start_recording()
    xs = [vx.idouble(float(c[0])) for c in smile_scenarios(1)]
    args = [x.mark_as_input() for x in xs]
    res = smile_book(*xs, lookup).mark_as_output()
    f.stop_recording()
    return f.save_tape(), args, res


def smile_pair(lookup, n):
    """The interpreted and compiled twins of a smile book, their request,
    inputs and compile info, with the compiled bits checked."""
    tape, args, res = record_smile_book(lookup)
    interp, comp = vx.Functions(), vx.Functions()
    interp.load_tape(tape)
    comp.load_tape(tape)
    info = comp.compile(BACKEND)
    inputs = dict(zip(args, smile_scenarios(n)))
    request = {res: args}
    check_equal(interp, comp, request, inputs, res, args)
    return interp, comp, request, inputs, info


# The grid book: calls of strikes K_i = 80 + 0.9 i and expiries T_i = 0.2 +
# 0.05 i less the book's age (a passive input); the vol of node (e, k) at
# expiry GRID_EXPIRIES[e] and moneyness GRID_MONEYNESS[k] is
# s0 + term (sqrt(T_e) - 1) 0.1 + skew (m_k - 1) + curv (m_k - 1)^2, and a
# call's vol the bilinear interpolation in the cell around (T, K / S).
GRID_OPTIONS = 50
GRID_EXPIRIES = [0.1, 0.25, 0.5, 1.0, 2.0, 3.0]
GRID_MONEYNESS = [0.7 + 0.07 * k for k in range(10)]


def grid_scenarios(n):
    """Columns S, r, s0, skew, curv, term and the age of scenarios 0 .. n-1."""
    j = np.arange(n)
    return [100.0 * (1.0 + np.fmod(0.001 * j, 0.2)), 0.01 + 0.0001 * (j % 50),
            0.2 + 0.001 * (j % 100), -0.3 + 0.002 * (j % 70), 0.4 + 0.003 * (j % 40),
            0.05 + 0.001 * (j % 30)], 0.0041 * (j % 61)


def grid_book(S, r, s0, skew, curv, term, age):
    """The book's value on idoubles."""
    cols = len(GRID_MONEYNESS)
    grid = [s0 + term * ((T ** 0.5 - 1.0) * 0.1) + skew * (m - 1.0) + curv * ((m - 1.0) * (m - 1.0))
            for T in GRID_EXPIRIES for m in GRID_MONEYNESS]
    t_lo, t_hi = GRID_EXPIRIES[:-1], GRID_EXPIRIES[1:]
    m_lo, m_hi = GRID_MONEYNESS[:-1], GRID_MONEYNESS[1:]
    V = 0.0
    for i in range(GRID_OPTIONS):
        K = 80.0 + 0.9 * i
        T = (0.2 + 0.05 * i) - age
        m = K / S
        e = vx.lower_bound(GRID_EXPIRIES[1:-1], T)
        k = vx.lower_bound(GRID_MONEYNESS[1:-1], m)
        wt = (T - vx.get(t_lo, e)) / (vx.get(t_hi, e) - vx.get(t_lo, e))
        wm = (m - vx.get(m_lo, k)) / (vx.get(m_hi, k) - vx.get(m_lo, k))
        at = e * cols + k
        low = vx.get(grid, at) + (vx.get(grid, at + 1) - vx.get(grid, at)) * wm
        high = vx.get(grid, at + cols) + (vx.get(grid, at + cols + 1) - vx.get(grid, at + cols)) * wm
        sg = low + (high - low) * wt
        den = sg * vx.math.sqrt(T)
        d1 = (vx.math.log(S / K) + (r + sg * sg * 0.5) * T) / den
        d2 = d1 - den
        c = S * vx.math.erfc(d1 * -0.7071067811865476) * 0.5 - vx.math.exp(-(r * T)) * K * \
            vx.math.erfc(d2 * -0.7071067811865476) * 0.5
        V = V + c * (1.0 + i % 3)
    return V


def record_grid_book():
    f = vx.Functions()
    f.start_recording()
    cols, age = grid_scenarios(1)
    xs = [vx.idouble(float(c[0])) for c in cols]
    args = [x.mark_as_input() for x in xs]
    a = vx.idouble(float(age[0]))
    age_arg = a.mark_as_input_no_diff()
    res = grid_book(*xs, a).mark_as_output()
    f.stop_recording()
    return f.save_tape(), args, age_arg, res


def grid_pair(backend, kind, n):
    """The interpreted and compiled twins of the grid book for backend, its
    requests (value and gradient; value alone), inputs and compile info, with
    the compiled bits checked both ways."""
    tape, args, age_arg, res = record_grid_book()
    interp, comp = vx.Functions(), vx.Functions()
    interp.load_tape(tape)
    comp.load_tape(tape)
    info = comp.compile(backend)
    cols, age = grid_scenarios(n)
    inputs = dict(zip(args, cols))
    inputs[age_arg] = age
    request, forward = {res: args}, {res: []}
    check_equal(interp, comp, request, inputs, res, args, kind)
    check_equal(interp, comp, forward, inputs, res, [], kind)
    return interp, comp, request, forward, inputs, info


def pin_to_this_core():
    """Keeps the process on the core it runs on; returns the previous mask."""
    before = os.sched_getaffinity(0)
    with open("/proc/self/stat") as f:
        cpu = int(f.read().rsplit(")", 1)[1].split()[36])
    os.sched_setaffinity(0, {cpu})
    return before


def c_path_ratios():
    """The C path's compiled / interpreted fwd+rev ratio of W1 and W5 (the
    AVX2 JIT's row over the AVX2 interpreter's), and the row's mode."""
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([os.path.join(BUILD, "bench", "bench_workloads"), "--only", "W1,W5",
                        "--backends", C_ROW[len("compiled "):], "--out", tmp],
                       check=True, capture_output=True, text=True)
        for w in ("W1", "W5"):
            with open(os.path.join(tmp, w + ".csv")) as f:
                for row in csv.DictReader(f):
                    if row["engine"] == C_ROW and row["mode"] != "forward":
                        out[w] = (float(row["to_interpreter"]), row["mode"])
    return out


def compare_on_one_core(name, interpreted, compiled, request, inputs, n, kind=KIND):
    """Alternating runs of the request (value and gradient, or value alone),
    interpreted and compiled, on one thread: the median times and the median
    of the pairs' ratios."""
    ti, tc = [], []
    run = {"i": lambda: vx.evaluate_core(interpreted, request, inputs, 1, kind),
           "c": lambda: vx.evaluate_core(compiled, request, inputs, 1, kind)}
    for k in range(PAIRS):
        for which in ("ic" if k % 2 == 0 else "ci"):
            t0 = time.perf_counter()
            run[which]()
            (ti if which == "i" else tc).append(time.perf_counter() - t0)
    used = (compiled.last_forward_used_compiled(), compiled.last_reverse_used_compiled())
    ratio = statistics.median(c / i for c, i in zip(tc, ti))
    return {"name": name, "n": n, "interp": statistics.median(ti), "comp": statistics.median(tc),
            "ratio": ratio, "used": used}


def check_equal(interpreted, compiled, request, inputs, res, args, kind=KIND):
    ref = vx.evaluate_core(interpreted, request, inputs, 1, kind)
    got = vx.evaluate_core(compiled, request, inputs, 1, kind)
    assert got[0][res].tobytes() == ref[0][res].tobytes(), "compiled values differ"
    assert all(got[1][res][a].tobytes() == ref[1][res][a].tobytes() for a in args), \
        "compiled gradients differ"
    return ref


def best_rate(n, run, repeats=3):
    best = 0.0
    for _ in range(repeats):
        t0 = time.perf_counter()
        run()
        best = max(best, n / (time.perf_counter() - t0))
    return best


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "w1.bin")
        baseline = subprocess.run([os.path.join(BUILD, "bench", "bench_evaluate"), "--write",
                                   path, "--scenarios", str(n)],
                                  check=True, capture_output=True, text=True).stdout
        with open(path, "rb") as f:
            size, = struct.unpack("<Q", f.read(8))
            tape = f.read(size)
            count, = struct.unpack("<Q", f.read(8))
            words = struct.unpack(f"<{count + 1}Q", f.read(8 * (count + 1)))
    args = [vx.Argument(w) for w in words[:-1]]
    res = vx.Result(words[-1])
    cols = scenarios(n)
    inputs = dict(zip(args, cols))
    request = {res: args}

    interpreted = vx.Functions()
    interpreted.load_tape(tape)
    compiled = vx.Functions()
    compiled.load_tape(tape)
    info = compiled.compile(BACKEND)
    ref = check_equal(interpreted, compiled, request, inputs, res, args)
    assert np.allclose(numpy_portfolio(cols), ref[0][res], rtol=1e-5), "NumPy portfolio disagrees"

    curve_tape, c_args, c_age, c_res = record_curve_book()
    c_interp = vx.Functions()
    c_interp.load_tape(curve_tape)
    c_comp = vx.Functions()
    c_comp.load_tape(curve_tape)
    c_info = c_comp.compile(BACKEND)
    rates, age = curve_scenarios(n)
    c_inputs = dict(zip(c_args, rates))
    c_inputs[c_age] = age
    c_request = {c_res: c_args}
    c_ref = check_equal(c_interp, c_comp, c_request, c_inputs, c_res, c_args)
    assert np.allclose(numpy_curve_book(rates, age), c_ref[0][c_res], rtol=1e-12, atol=0), \
        "NumPy curve book disagrees"

    s_look = smile_pair(True, n)
    s_plain = smile_pair(False, n)
    grids = [(backend, kind, grid_pair(backend, kind, n))
             for backend, kind in ((BACKEND, KIND), ("jit-scalar", "scalar"))]

    c_path = c_path_ratios()
    before = pin_to_this_core()
    rows = [compare_on_one_core("W1 Black-Scholes portfolio", interpreted, compiled, request,
                                inputs, n),
            compare_on_one_core("W5 curve book", c_interp, c_comp, c_request, c_inputs, n)]
    smile_rows = [compare_on_one_core("smile book, vols through lookups", *s_look[:4], n),
                  compare_on_one_core("smile book, vols without the lookup", *s_plain[:4], n)]
    grid_rows = []
    for backend, kind, (g_interp, g_comp, g_request, g_forward, g_inputs, g_info) in grids:
        for what, req in (("value and gradient", g_request), ("value alone", g_forward)):
            row = compare_on_one_core(f"grid book, {what}", g_interp, g_comp, req, g_inputs, n, kind)
            grid_rows.append((backend, kind, g_info, row))
    os.sched_setaffinity(0, before)

    print(f"evaluate_core, value and gradient, one core, {KIND} lanes, compile({BACKEND!r}); "
          f"median of {PAIRS} alternating runs each")
    print(f"W1: {len(args)} sensitivities; {info['forward_kernels']} forward and "
          f"{info['reverse_kernels']} reverse kernels ({info['backend']})")
    print(f"W5: {len(c_args)} bucketed deltas, recorded through vx.lower_bound / vx.get; "
          f"{c_info['forward_kernels']} forward and {c_info['reverse_kernels']} reverse kernels "
          f"({c_info['backend']})")
    print("| book | scenarios | interpreted ms | compiled ms | compiled / interpreted | "
          "ran compiled (fwd, rev) | C path compiled / interpreted | targets |")
    print("|---|---:|---:|---:|---:|---|---:|---|")
    for row, w in zip(rows, ("W1", "W5")):
        c_ratio, c_mode = c_path.get(w, (float("nan"), "not run"))
        ok_ratio = row["ratio"] <= TARGET_RATIO
        ok_gap = abs(row["ratio"] / c_ratio - 1.0) <= TARGET_GAP
        targets = (f"<= {TARGET_RATIO}: {'met' if ok_ratio else 'missed'}; within "
                   f"{TARGET_GAP:.0%} of C: {'met' if ok_gap else 'missed'}")
        print(f"| {row['name']} | {row['n']} | {1e3 * row['interp']:.1f} | "
              f"{1e3 * row['comp']:.1f} | {row['ratio']:.2f} | {row['used'][0]}, "
              f"{row['used'][1]} | {c_ratio:.2f} ({c_mode}) | {targets} |")
    print("C path: build/bench/bench_workloads, row \"" + C_ROW + "\" fwd+rev, its ratio to "
          "the AVX2 interpreter row (the plain reverse entry points, no block executor).")

    print()
    print(f"Smile book: {SMILE_OPTIONS} calls, 4 sensitivities; with the lookup "
          f"{s_look[4]['forward_kernels']} forward and {s_look[4]['reverse_kernels']} reverse "
          f"kernels, without it {s_plain[4]['forward_kernels']} and "
          f"{s_plain[4]['reverse_kernels']} ({s_look[4]['backend']})")
    print("| book | scenarios | interpreted ms | compiled ms | compiled / interpreted | "
          "ran compiled (fwd, rev) | target |")
    print("|---|---:|---:|---:|---:|---|---|")
    gap = smile_rows[0]["ratio"] - smile_rows[1]["ratio"]
    for k, row in enumerate(smile_rows):
        target = (f"within {SMILE_GAP} of the book without the lookup ({gap:+.2f}): "
                  f"{'met' if gap <= SMILE_GAP else 'missed'}") if k == 0 else ""
        print(f"| {row['name']} | {row['n']} | {1e3 * row['interp']:.1f} | "
              f"{1e3 * row['comp']:.1f} | {row['ratio']:.2f} | {row['used'][0]}, "
              f"{row['used'][1]} | {target} |")

    print()
    print(f"Grid book: {GRID_OPTIONS} calls, 6 sensitivities, vols interpolated bilinearly in a "
          f"grid of {len(GRID_EXPIRIES)} x {len(GRID_MONEYNESS)} computed in the tape")
    print("| book | backend, kind | kernels (fwd, rev) | scenarios | interpreted ms | compiled ms | "
          "compiled / interpreted | ran compiled (fwd, rev) | target |")
    print("|---|---|---|---:|---:|---:|---:|---|---|")
    for backend, kind, info, row in grid_rows:
        target = ""
        if backend == BACKEND and row["name"].endswith("gradient"):
            target = (f"<= {GRID_TARGET:.2f}: "
                      f"{'met' if row['ratio'] <= GRID_TARGET else 'missed'}")
        print(f"| {row['name']} | {backend}, {kind} | {info['forward_kernels']}, "
              f"{info['reverse_kernels']} | {row['n']} | {1e3 * row['interp']:.1f} | "
              f"{1e3 * row['comp']:.1f} | {row['ratio']:.2f} | {row['used'][0]}, "
              f"{row['used'][1]} | {target} |")

    print()
    print(baseline.rstrip())
    numpy_rate = best_rate(n, lambda: numpy_portfolio(cols))
    print(f"NumPy float arrays (value only): {numpy_rate:.0f} scenarios/s")
    print("| threads | evaluate_core interpreter | evaluate_core compiled | scaling (interp.) |")
    print("|---|---|---|---|")
    one = None
    for threads in (1, 2, 4, 8):
        interp = best_rate(n, lambda: vx.evaluate_core(interpreted, request, inputs, threads,
                                                       KIND))
        comp = best_rate(n, lambda: vx.evaluate_core(compiled, request, inputs, threads, KIND))
        one = one or interp
        print(f"| {threads} | {interp:.0f} /s | {comp:.0f} /s | {interp / one:.2f}x |")


if __name__ == "__main__":
    main()
