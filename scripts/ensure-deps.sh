#!/usr/bin/env bash
# Installs the build and test dependencies that are missing (Debian; run as root):
# cmake, ninja, g++ and GoogleTest; the arm64 cross tools and qemu (their
# tests skip without them); with VORXNG_WITH_FUZZ=1 (the test command sets it)
# also clang and its libFuzzer runtime; unless VORXNG_WITH_PYTHON=0,
# what the Python module, its tests and its wheel need.
set -euo pipefail
need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The Python module (python/) and its tests, for Debian's /usr/bin/python3.
if [ "${VORXNG_WITH_PYTHON:-1}" = 1 ]; then
  [ -x /usr/bin/python3 ] || need+=(python3)
  for p in python3-dev python3-numpy python3-pytest python3-hypothesis python3-setuptools \
           python3-wheel python3-venv python3-pip; do
    dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
  done
fi
# The arm64 back-ends' tests run their kernels under emulation: the cross
# compiler builds a static runner, qemu runs it, binutils assemble and decode;
# scripts/run-arm64-emulated.sh cross-builds the library itself with g++.
# Where these cannot be installed the tests say so and skip.
emu=()
command -v aarch64-linux-gnu-gcc >/dev/null 2>&1 || emu+=(gcc-aarch64-linux-gnu)
command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || emu+=(g++-aarch64-linux-gnu)
command -v aarch64-linux-gnu-objdump >/dev/null 2>&1 || emu+=(binutils-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null 2>&1 || command -v qemu-aarch64-static >/dev/null 2>&1 ||
  emu+=(qemu-user)
# The stream-reader fuzzer (scripts/run-fuzz.sh) needs clang.
if [ "${VORXNG_WITH_FUZZ:-0}" = 1 ]; then
  command -v clang++ >/dev/null 2>&1 || need+=(clang)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ ${#emu[@]} -gt 0 ]; then
  echo "installing: ${emu[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq "${emu[@]}" >/dev/null; } ||
    echo "ensure-deps: could not install ${emu[*]}: the arm64 emulation tests will skip" >&2
fi
# ... and clang's libFuzzer runtime, packaged apart on some releases.
fuzzer_runtime() { ls "$(clang -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; }
if [ "${VORXNG_WITH_FUZZ:-0}" = 1 ] && ! fuzzer_runtime; then
  major=$(clang -dumpversion | cut -d. -f1)
  echo "installing: the libFuzzer runtime of clang ${major}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "libclang-rt-${major}-dev" >/dev/null 2>&1 ||
    apt-get install -y -qq "libclang-common-${major}-dev" >/dev/null
  if ! fuzzer_runtime; then
    echo "ensure-deps: clang ${major} has no libFuzzer runtime after installing it" >&2
    exit 1
  fi
fi
