"""A book of European calls on NumPy inputs, priced with Black-Scholes: the
pricer is recorded once for one option, then evaluate_core replays it for
every option of the book (one scenario per option, packed into the lanes of
the host's vector workspace and split over worker threads) and returns each
price with its delta and vega from one reverse sweep. The three columns are
checked against the closed forms and timed against the same closed forms
written in NumPy.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/black_scholes_book.py
"""
import math
import os
import time

import numpy as np

import _vorx_ng as vx

N_OPTIONS = 200_000
# The cores this process may use (its affinity, where the platform has one).
USABLE_CORES = (len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity")
                else os.cpu_count() or 1)
THREADS = min(4, USABLE_CORES)


def call_price(spot, strike, vol, rate, expiry):
    """Black-Scholes price of a European call; works on floats and idoubles."""
    root_t = vx.math.sqrt(expiry)
    d1 = (vx.math.log(spot / strike) + (rate + 0.5 * vol * vol) * expiry) / (vol * root_t)
    d2 = d1 - vol * root_t
    return (spot * vx.math.cdf_normal(d1)
            - strike * vx.math.exp(-rate * expiry) * vx.math.cdf_normal(d2))


def record_pricer():
    """The tape of one option's price, with the five market and contract
    figures as its inputs."""
    kernel = vx.Functions()
    kernel.start_recording()
    figures = [vx.idouble(v) for v in (100.0, 100.0, 0.2, 0.01, 1.0)]
    args = [v.mark_as_input() for v in figures]
    price = call_price(*figures).mark_as_output()
    kernel.stop_recording()
    return kernel, args, price


# NumPy has no vectorised erfc: the closed form takes it element by element.
_erfc = np.frompyfunc(math.erfc, 1, 1)


def norm_cdf(x):
    return 0.5 * _erfc(-x / math.sqrt(2.0)).astype(np.float64)


def closed_form(spot, strike, vol, rate, expiry):
    """Price, delta and vega of the book in NumPy."""
    root_t = np.sqrt(expiry)
    d1 = (np.log(spot / strike) + (rate + 0.5 * vol * vol) * expiry) / (vol * root_t)
    d2 = d1 - vol * root_t
    n1 = norm_cdf(d1)
    price = spot * n1 - strike * np.exp(-rate * expiry) * norm_cdf(d2)
    vega = spot * np.exp(-0.5 * d1 * d1) / math.sqrt(2.0 * math.pi) * root_t
    return price, n1, vega


def best_of(runs, fn):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    rng = np.random.default_rng(20261228)
    book = {
        "spot": 100.0 * np.exp(0.25 * rng.standard_normal(N_OPTIONS)),
        "strike": rng.uniform(60.0, 140.0, N_OPTIONS),
        "vol": rng.uniform(0.05, 0.6, N_OPTIONS),
        "rate": rng.uniform(0.0, 0.05, N_OPTIONS),
        "expiry": rng.uniform(0.1, 5.0, N_OPTIONS),
    }
    kernel, args, price = record_pricer()
    spot_arg, _, vol_arg, _, _ = args
    inputs = dict(zip(args, book.values()))
    request = {price: [spot_arg, vol_arg]}

    def replay():
        return vx.evaluate_core(kernel, request, inputs, THREADS)

    t_tape, (values, derivs) = best_of(3, replay)
    t_numpy, (ref_price, ref_delta, ref_vega) = best_of(3, lambda: closed_form(*book.values()))

    got = {"price": values[price], "delta": derivs[price][spot_arg],
           "vega": derivs[price][vol_arg]}
    want = {"price": ref_price, "delta": ref_delta, "vega": ref_vega}
    print(f"{N_OPTIONS} calls, {THREADS} thread(s), workspace 'auto', "
          f"{vx._tape_stats(kernel)[0]} tape entries per option")
    for name in got:
        err = np.max(np.abs(got[name] - want[name]) / np.maximum(1.0, np.abs(want[name])))
        print(f"  {name:5s}: book total {got[name].sum():16.6f}, "
              f"largest error against the closed form {err:.1e}")
        np.testing.assert_allclose(got[name], want[name], rtol=1e-12, atol=1e-12)
    print(f"evaluate_core (price, delta and vega): {t_tape * 1e3:8.2f} ms")
    print(f"NumPy closed forms (same three):        {t_numpy * 1e3:8.2f} ms "
          f"(ratio {t_numpy / t_tape:.2f}; erfc element by element)")


if __name__ == "__main__":
    main()
