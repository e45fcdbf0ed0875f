"""evaluate_core scenarios per second for the Black-Scholes portfolio (value
and all 102 sensitivities) on 1, 2, 4 and 8 threads, on the interpreter and
on compiled kernels, beside the same portfolio's value on NumPy float arrays
and the C interface baseline (build/bench/bench_evaluate), in one run.

    ninja -C build _vorx_ng bench_evaluate
    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_evaluate.py [scenarios]

The tape comes from build/bench/bench_evaluate, which records the portfolio
through the C interface and prints its own rates.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

import _vorx_ng as vx

OPTIONS = 100
BUILD = os.environ.get("VORXNG_BENCH_BUILD", "build")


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
    info = compiled.compile("avx2-c")

    ref = vx.evaluate_core(interpreted, request, inputs, 1, "avx2")
    values = ref[0][res]
    approx = numpy_portfolio(cols)
    assert np.allclose(approx, values, rtol=1e-5), "NumPy portfolio disagrees"
    got = vx.evaluate_core(compiled, request, inputs, 8, "avx2")
    assert got[0][res].tobytes() == values.tobytes(), "compiled values differ"
    assert all(got[1][res][a].tobytes() == ref[1][res][a].tobytes() for a in args)

    print(f"Black-Scholes portfolio, {n} scenarios, value + {len(args)} sensitivities "
          f"(NumPy: value only); avx2 lanes; compiled: {info['forward_kernels']} forward kernels "
          f"({info['backend']})")
    print(baseline.rstrip())
    numpy_rate = best_rate(n, lambda: numpy_portfolio(cols))
    print(f"NumPy float arrays (value only): {numpy_rate:.0f} scenarios/s")
    print("| threads | evaluate_core interpreter | evaluate_core compiled | scaling (interp.) |")
    print("|---|---|---|---|")
    one = None
    for threads in (1, 2, 4, 8):
        interp = best_rate(n, lambda: vx.evaluate_core(interpreted, request, inputs, threads,
                                                       "avx2"))
        comp = best_rate(n, lambda: vx.evaluate_core(compiled, request, inputs, threads, "avx2"))
        one = one or interp
        print(f"| {threads} | {interp:.0f} /s | {comp:.0f} /s | {interp / one:.2f}x |")


if __name__ == "__main__":
    main()
