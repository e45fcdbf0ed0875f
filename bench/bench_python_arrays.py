"""Vectorised Black-Scholes over an ArrayNG of options: the time to record it
and to replay it (forward, and forward plus reverse for all five input
sensitivities of every option), on the interpreter and on compiled kernels,
per option and next to the same NumPy code on float arrays, in one run.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_arrays.py \
        [options] [compiled_options] [backend]

options defaults to 10000; compiled_options (default 20) is the size of the
book whose tape is compiled with backend (default "avx2-c"), because the host
compiler's time grows faster than the tape. Replays run on the avx2 workspace.
The price function is one text for both: NumPy dispatches it to the recorded
kernels on ArrayNG inputs and to its own on float arrays.
"""
import sys
import time

import numpy as np

import _vorx_ng as vx
from bench_python_evaluate import erfc  # the same Chebyshev fit, NumPy having no erfc


def call_price(S, K, T, r, sigma):
    den = sigma * np.sqrt(T)
    d1 = (np.log(S / K) + (r + sigma * sigma * 0.5) * T) / den
    d2 = d1 - den
    return S * erfc(d1 * -0.7071067811865476) * 0.5 - np.exp(-r * T) * K * erfc(
        d2 * -0.7071067811865476) * 0.5


def market(n, shift=0.0):
    i = np.arange(n)
    return [100.0 + shift + 0.0 * i, 80.0 + 40.0 * (i % 101) / 100.0, 0.25 + 0.02 * (i % 50),
            np.full(n, 0.02 + shift * 1e-3), 0.15 + 0.1 * (i % 37) / 36.0]


def best_of(run, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t0)
    return best


def record(cols):
    f = vx.Functions()
    f.start_recording()
    arrays = [vx.ArrayNG(c) for c in cols]
    args = [a.mark_as_input() for a in arrays]
    res = call_price(*arrays).mark_as_output()
    f.stop_recording()
    return f, args, res


def replay_workspace(f, args, cols, kind):
    ws = f.create_workspace(kind)
    for handles, col in zip(args, cols):
        for h, v in zip(handles, col):
            ws.set_val(h, float(v))
    return ws


def seed(ws, res):
    for h in res:
        ws.set_diff(h, 1.0)


def lane_values(ws, res):
    """Lane 0 of every output."""
    out = []
    for h in res:
        v = ws.val(h)
        out.append(v if isinstance(v, float) else v[0])
    return np.array(out)


def replay_times(ws, res):
    """Seconds of one forward replay and of one forward plus reverse replay
    (the Python loop that seeds every output left out)."""
    forward = best_of(ws.forward)
    both = best_of(lambda: (ws.forward(), seed(ws, res), ws.reverse()))
    return forward, both - best_of(lambda: seed(ws, res))


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    small = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    backend = sys.argv[3] if len(sys.argv) > 3 else "avx2-c"
    kind = "avx2"
    cols = market(n)
    numpy_s = best_of(lambda: call_price(*cols))
    record_s = best_of(lambda: record(cols), repeats=2)
    f, args, res = record(cols)
    entries, variables = vx._tape_stats(f)

    # Replays on a second market must give NumPy's prices there.
    moved = market(n, shift=1.5)
    ws = replay_workspace(f, args, moved, kind)
    lanes = ws.lanes
    ws.forward()
    got = lane_values(ws, res)
    assert np.allclose(got, call_price(*moved), rtol=1e-12, atol=1e-12), "replay disagrees"
    forward_s, both_s = replay_times(ws, res)

    # Kernels for a tape of that many options take the host compiler minutes
    # per hundred options: compile a small book and compare per option.
    fs, sargs, sres = record(market(small))
    t0 = time.perf_counter()
    info = fs.compile(backend)
    compile_s = time.perf_counter() - t0
    cws = replay_workspace(fs, sargs, market(small, shift=1.5), kind)
    cws.forward()
    assert lane_values(cws, sres).tobytes() == got[:small].tobytes(), "kernels differ"
    c_forward_s, c_both_s = replay_times(cws, sres)

    per = 1e6 / n
    per_lane = per / lanes
    small_lane = 1e6 / (small * lanes)
    print(f"Black-Scholes calls over ArrayNG: {n} options of 5 inputs, {entries} tape entries "
          f"({entries / n:.1f} per option), {variables} variables; {kind} workspace "
          f"({lanes} scenarios per replay); kernels: {backend}, {info.get('forward_kernels')} "
          f"forward and {info.get('reverse_kernels')} reverse kernels for {small} options, "
          f"compiled in {compile_s:.1f} s")
    print("| | per option (replays: per option and scenario) | against NumPy |")
    print("|---|---|---|")
    print(f"| NumPy on float arrays, value | {numpy_s * per:.3f} us | 1.00x |")
    print(f"| recording on ArrayNG, value | {record_s * per:.3f} us | "
          f"{record_s / numpy_s:.1f}x |")
    rows = [("interpreter", forward_s * per_lane, both_s * per_lane),
            ("compiled", c_forward_s * small_lane, c_both_s * small_lane)]
    numpy_us = numpy_s * per
    for name, fw, both in rows:
        print(f"| replay forward, {name} | {fw:.3f} us | {fw / numpy_us:.2f}x |")
        print(f"| replay forward + reverse (5 sensitivities), {name} | {both:.3f} us | "
              f"{both / numpy_us:.2f}x |")


if __name__ == "__main__":
    main()
