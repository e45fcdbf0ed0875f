#!/usr/bin/env bash
# Cross-builds the library for aarch64 (cmake/aarch64-linux-gnu.cmake, in
# build-arm64/) and the program tests/backends/arm64/host/arm64_host_check.cpp,
# and runs it under qemu-aarch64 as an ARMv8.0 processor: tapes compiled with
# the arm64 JIT and assembly selectors by the library's own installers replay
# forward and in reverse with the interpreter's bits (the assembly kernels are
# assembled and linked by the cross tools, which run natively from inside the
# emulated process). Only the library and the program are built; the
# interpreter and lane-math units at -O1.
#
# Where the cross tools or qemu are missing it says so and exits 0 (skipped).
# Environment: VORXNG_JOBS (parallel build jobs, default: the usable cores, nproc).
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-arm64"
jobs="${VORXNG_JOBS:-$(nproc)}"
sysroot=/usr/aarch64-linux-gnu

missing=()
for tool in cmake ninja aarch64-linux-gnu-gcc aarch64-linux-gnu-g++ aarch64-linux-gnu-as; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
qemu=""
for q in qemu-aarch64 qemu-aarch64-static; do
  if command -v "$q" >/dev/null 2>&1; then qemu="$q"; break; fi
done
[ -n "$qemu" ] || missing+=("qemu-aarch64")
[ -d "$sysroot/lib" ] || missing+=("$sysroot")
if [ ${#missing[@]} -gt 0 ]; then
  echo "run-arm64-emulated: SKIPPED, missing: ${missing[*]} (scripts/ensure-deps.sh installs" \
    "gcc-aarch64-linux-gnu, g++-aarch64-linux-gnu, binutils-aarch64-linux-gnu and qemu-user)"
  exit 0
fi

cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORXNG_EVALUATOR_OPT=-O1 \
  -DVORXNG_BUILD_TESTS=OFF -DVORXNG_BUILD_BENCH=OFF -DVORXNG_BUILD_EXAMPLES=OFF \
  -DVORXNG_BUILD_PYTHON=OFF >/dev/null || exit 1
ninja -C "$build" -j "$jobs" vorx-ng || exit 1

# The program, and the runtime library that assembly kernels are linked
# against (they call nothing in it). Its directory has a space and a comma,
# which the installer must pass through to the linker intact.
program="$build/arm64_host_check"
aarch64-linux-gnu-g++ -std=c++17 -O1 -Wall -Wextra -I"$here" -I"$here/tests" \
  "$here/tests/backends/arm64/host/arm64_host_check.cpp" -o "$program" \
  -L"$build/src" -lvorx-ng -Wl,-rpath,"$build/src" || exit 1
rtdir="$build/runtime dir,1"
mkdir -p "$rtdir"
echo 'void vorxng_arm64_runtime_marker(void) {}' |
  aarch64-linux-gnu-gcc -shared -fPIC -x c - -Wl,-soname,libvorxng_arm64_rt.so \
    -o "$rtdir/libvorxng_arm64_rt.so" || exit 1

run() {
  VORXNG_ARM64_AS=aarch64-linux-gnu-as VORXNG_ARM64_LD=aarch64-linux-gnu-gcc \
    VORXNG_KERNEL_CHUNK_BYTES=16384 "$qemu" -cpu cortex-a53 -L "$sysroot" "$program" "$@"
}
status=0
run "$rtdir/libvorxng_arm64_rt.so" || status=1
run --isa-disabled || status=1
exit $status
