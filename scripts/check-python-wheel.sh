#!/usr/bin/env bash
# Builds the abi3 wheel of the Python module with Debian's interpreter (no
# package index: setuptools and wheel from python3-setuptools and
# python3-wheel), installs it into a fresh venv that sees the system's NumPy
# and pytest, and runs the Python tests against the installed module. Then
# follows the README as a new user would: runs its install lines as printed
# (a venv made with --system-site-packages, then pip install
# --no-build-isolation .), with HOME in a scratch directory, and runs every
# Python snippet of the README with that venv's interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."
py=/usr/bin/python3
# setup.py builds with VORXNG_JOBS jobs (default: the usable cores, as nproc counts them).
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
PYTHONDONTWRITEBYTECODE=1 "$work/venv/bin/python" -m pytest -q -rs -p no:cacheprovider \
  --rootdir "$work" tests/python

# The README's install lines, word for word, from the checkout.
mkdir -p "$work/home" "$work/snippets"
HOME="$work/home" bash -euo pipefail -c "$(bash scripts/readme-blocks.sh python-install)"
venv_python=$(ls "$work"/home/*/bin/python)
# Every Python snippet of the README, each on its own, from outside the
# checkout so that only the installed module can be found.
for snippet in $(bash scripts/readme-blocks.sh python-snippet "$work/snippets"); do
  echo "README snippet $(basename "$snippet"):"
  (cd "$work" && HOME="$work/home" PYTHONDONTWRITEBYTECODE=1 "$venv_python" "$snippet" |
    sed 's/^/    /') || { echo "the README's $(basename "$snippet") failed" >&2; exit 1; }
done
echo "wheel check passed"
