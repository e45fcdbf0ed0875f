#!/usr/bin/env bash
# Builds the abi3 wheel of the Python module with Debian's interpreter (no
# package index: setuptools and wheel from python3-setuptools and
# python3-wheel), installs it into a fresh venv that sees the system's NumPy
# and pytest, and runs the Python tests against the installed module. Then
# checks that `pip install --no-build-isolation .` works in a second venv.
set -euo pipefail
cd "$(dirname "$0")/.."
py=/usr/bin/python3
# setup.py builds with this many jobs (its own default is 6).
export VORXNG_BUILD_JOBS="${VORXNG_BUILD_JOBS:-${VORXNG_JOBS:-$(nproc)}}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$py" -m pip wheel --no-build-isolation --no-deps --no-index -q -w "$work/dist" .
wheel=$(ls "$work"/dist/vorx_ng-*-cp311-abi3-*.whl)
echo "built $(basename "$wheel")"

"$py" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-index --no-deps -q "$wheel"
# From outside the checkout, so that only the installed module can be found.
(cd "$work" && PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -c \
  "import _vorx_ng, sys; assert _vorx_ng.__file__.startswith(sys.prefix), _vorx_ng.__file__; print(_vorx_ng.version())")
PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  --rootdir "$work" tests/python

"$py" -m venv --system-site-packages "$work/venv2"
"$work/venv2/bin/pip" install --no-build-isolation --no-index --no-deps -q .
(cd "$work" && "$work/venv2/bin/python" -c "import _vorx_ng; print(_vorx_ng.idouble(2.0) * 3)")
echo "wheel check passed"
