#!/usr/bin/env bash
# Prints the code of the README's fenced blocks that stand between the
# markers <!-- NAME:begin --> and <!-- NAME:end -->, without the fences, as
# the README shows it. With OUT_DIR, writes the i-th such block to
# OUT_DIR/NAME-i instead (i from 1) and prints the file names. Fails when the
# README has no such block.
#
#   readme-blocks.sh NAME [OUT_DIR]
set -euo pipefail
readme="$(cd "$(dirname "$0")/.." && pwd)/README.md"
name=$1
out=${2:-}
awk -v begin="<!-- $name:begin -->" -v end="<!-- $name:end -->" -v out="$out" -v name="$name" '
  $0 == begin { inside = 1; ++n; next }
  $0 == end { inside = 0; next }
  inside && /^```/ { fenced = !fenced; next }
  inside && fenced {
    if (out == "") print
    else {
      file = out "/" name "-" n
      if (!(file in seen)) { seen[file] = 1; print file }
      print > file
    }
  }
  END { if (!n) { print "readme-blocks: README.md has no block " name > "/dev/stderr"; exit 1 } }
' "$readme"
