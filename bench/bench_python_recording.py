"""Python recording cost per operation: a long idouble expression recorded on
the tape, against the same expression evaluated on plain floats, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_recording.py [iterations]

Prints nanoseconds per operation for floats, for idouble inputs outside a
recording (the first operation already returns a float, so this is the cost of
staying passive) and for idoubles while recording, and the ratios to floats.
"""
import sys
import time

import _vorx_ng as vx

OPS_PER_STEP = 6


def expression(x, y, steps):
    # Six operations per step: multiply, add, divide, multiply, subtract, add.
    for _ in range(steps):
        y = (y * 1.0000001 + x) / 1.5 - x * 0.25 + y
    return y


def best_of(repeats, run):
    best = None
    for _ in range(repeats):
        t0 = time.perf_counter_ns()
        run()
        t = time.perf_counter_ns() - t0
        best = t if best is None or t < best else best
    return best


def main():
    steps = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    ops = steps * OPS_PER_STEP
    repeats = 7

    float_ns = best_of(repeats, lambda: expression(0.5, 1.0, steps))
    passive_ns = best_of(repeats, lambda: expression(vx.idouble(0.5), vx.idouble(1.0), steps))

    entries = []

    def record():
        f = vx.Functions()
        f.start_recording()
        x, y = vx.idouble(0.5), vx.idouble(1.0)
        x.mark_as_input()
        y.mark_as_input()
        expression(x, y, steps).mark_as_output()
        f.stop_recording()
        entries.append(vx._tape_stats(f)[0])

    record_ns = best_of(repeats, record)
    assert entries[-1] == ops, (entries[-1], ops)

    print(f"{steps} steps, {ops} operations per expression, best of {repeats}")
    print(f"{'float':<28}{float_ns / ops:8.1f} ns/op   1.00x")
    print(f"{'idouble inputs, no recording':<28}{passive_ns / ops:8.1f} ns/op {passive_ns / float_ns:6.2f}x")
    print(f"{'idouble, recording':<28}{record_ns / ops:8.1f} ns/op {record_ns / float_ns:6.2f}x")


if __name__ == "__main__":
    main()
