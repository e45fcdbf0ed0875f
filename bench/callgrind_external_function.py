"""Instructions per call of the replays of the 10 x 10 list block of
bench_python_external_function.py (y_i = x_i * x_{i+1} between a marked input
per x_i and an output sum(y)): ws.forward(), ws.set_diff + ws.reverse(), and
evaluate_core per scenario on one thread (a call of 256 scenarios, value and
gradient), each with the Python callbacks it calls; and ws.forward() of a
tape of ten operations on the same ten inputs without a block, which shows
what a replay that cannot call back pays.

    ninja -C build _vorx_ng
    PYTHONPATH=build/python /usr/bin/python3 bench/callgrind_external_function.py

runs this script under `valgrind --tool=callgrind` (PYTHONHASHSEED=0, no
bytecode written) twice per step, after the same setup and one warm-up
replay: with 1,001 and 1 replays of the workspace's steps, with 11 and 1
calls of evaluate_core, and prints the difference per replay, per scenario
for evaluate_core. A whole process's count moves by a few thousand
instructions from run to run, which these differences divide to a few per
call. `... callgrind_external_function.py STEP R` is the driver alone: the
setup, then R replays of STEP (forward, reverse or evaluate).
"""
import os
import subprocess
import sys
import tempfile

N = 10
# The replays of the two runs of each step.
REPLAYS = {"forward": (1001, 1), "reverse": (1001, 1), "evaluate": (11, 1),
           "plain": (1001, 1)}


def record_plain(n):
    """n inputs summed after a multiply each: 2n - 1 operations, no block."""
    import _vorx_ng as vx

    k = vx.Functions()
    k.start_recording()
    xs = [vx.idouble(1.0 + 0.01 * i) for i in range(n)]
    handles = [x.mark_as_input() for x in xs]
    total = xs[0] * 1.5
    for x in xs[1:]:
        total = total + x * 1.5
    total.mark_as_output()
    k.stop_recording()
    return k, handles


def drive(step, replays):
    import numpy as np

    import _vorx_ng as vx
    from bench_python_external_function import SCENARIOS, callbacks, record

    if step == "plain":
        k, handles = record_plain(N)
        ws = k.create_workspace()
        ws.forward()
        for _ in range(replays + 1):
            ws.forward()
        return
    f, df = callbacks(N, "list")
    k, handles, res = record(N, f, df)
    ws = k.create_workspace()
    for i, h in enumerate(handles):
        ws.set_val(h, 1.0 + 0.02 * i)
    inputs = {h: np.linspace(0.5, 1.5, SCENARIOS) + 0.01 * i for i, h in enumerate(handles)}

    def reverse():
        ws.set_diff(res, 1.0)
        ws.reverse()

    def evaluate():
        vx.evaluate_core(k, {res: handles}, inputs, 1)

    ws.forward()
    run = {"forward": ws.forward, "reverse": reverse, "evaluate": evaluate}[step]
    run()
    for _ in range(replays):
        run()


def instructions(step, replays, out_dir):
    out = os.path.join(out_dir, f"callgrind.{step}.{replays}")
    env = dict(os.environ, PYTHONHASHSEED="0", PYTHONDONTWRITEBYTECODE="1")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    sys.executable, os.path.abspath(__file__), step, str(replays)],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as fh:
        for line in fh:
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
    raise RuntimeError(f"no instruction total in {out}")


def main():
    from bench_python_external_function import SCENARIOS

    print(f"10 x 10 list block; instructions per call (callgrind, the difference of two runs "
          f"over their difference in replays); evaluate_core per scenario ({SCENARIOS} "
          f"scenarios a call, one thread)")
    print("| step | replays | instructions |")
    print("|---|---|---:|")
    names = {"forward": "forward", "reverse": "set_diff + reverse",
             "evaluate": "evaluate_core per scenario",
             "plain": "forward of 19 operations, no block"}
    with tempfile.TemporaryDirectory() as tmp:
        for step, (many, one) in REPLAYS.items():
            diff = instructions(step, many, tmp) - instructions(step, one, tmp)
            per = diff / (many - one) / (SCENARIOS if step == "evaluate" else 1)
            print(f"| {names[step]} | {many} - {one} | {per:,.0f} |", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 3:
        drive(sys.argv[1], int(sys.argv[2]))
    else:
        main()
