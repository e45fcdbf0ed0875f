"""Records f(x) = x*x + 3 from Python and prints what the tape holds.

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
