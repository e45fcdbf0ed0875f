"""Records f(x) = x*x + 3 from Python, prints what the tape holds, then replays
it at x = 5 and reads the value and the gradient.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/record_square.py
"""
import re

import _vorx_ng as vx


def f(x):
    return x * x + 3


kernel = vx.Functions()
kernel.start_recording(trace=True)       # trace: every entry cites its Python line
x = vx.idouble(2.0)
arg = x.mark_as_input()                  # x becomes the tape's input
y = f(x)                                 # an idouble: y is on the tape
res = y.mark_as_output()
kernel.stop_recording()

entries, variables = vx._tape_stats(kernel)
print(f"f(2) = {y.val()}; the tape has {entries} entries over {variables} variables")
print(f"input {arg!r} ({arg.kind()}, adjoint: {arg.is_diff()}), output {res!r}")
print(f"plain floats stay plain: f(2.0) = {f(2.0)!r}, f(idouble(2.0)) = {f(vx.idouble(2.0))!r}")
report = kernel.trace_report(source=False)
listing = report[report.index("### 4b."):report.index("## 5.")]
for line in re.findall(r"^\s+(#.*|t\d+ .*)$", listing, re.M):
    print("   ", line.strip())

# Replay the tape with a new input: forward for the value, then seed the
# output's adjoint and run in reverse for df/dx.
ws = kernel.create_workspace()           # "scalar"; "avx2" replays 4 scenarios at once
ws.set_val(arg, 5.0)
ws.forward()
ws.set_diff(res, 1.0)
ws.reverse()
print(f"replayed at x = 5: f = {ws.val(res)}, df/dx = {ws.diff(arg)}")
assert (ws.val(res), ws.diff(arg)) == (28.0, 10.0)
