#!/usr/bin/env bash
# Installs a built tree into a fresh prefix and builds a downstream program
# (examples/replay_gradient.c) against it three ways: with the README's
# CMakeLists.txt as printed (the CMake package), through pkg-config, and with
# the README's plain compile line; runs each. Then configures a parent project
# that adds the checkout with add_subdirectory while GoogleTest cannot be
# found, and checks that it gets the library alone.
#
#   run-consumer-test.sh BUILD_DIR WORK_DIR
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$2
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
lib="$prefix/${libdir:-lib}"
for f in "$prefix/include/vorxNG/apiNG" "$lib/libvorx-ng.so" "$lib/libvorx-ng.so.2" \
         "$lib/cmake/vorx-ng/vorx-ng-config.cmake" "$lib/pkgconfig/vorx-ng.pc"; do
  if [ ! -e "$f" ]; then
    echo "consumer: the install lacks $f" >&2
    exit 1
  fi
done
[ -L "$lib/libvorx-ng.so" ] || { echo "consumer: libvorx-ng.so is no link" >&2; exit 1; }

# Through the CMake package with the README's CMakeLists.txt, word for word,
# beside the program it names; then through pkg-config. The installed library
# is found at run time through LD_LIBRARY_PATH, as from any prefix off the
# loader's paths.
export LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
mkdir -p "$work/package"
bash "$src/scripts/readme-blocks.sh" app-cmake > "$work/package/CMakeLists.txt"
cp "$src/examples/replay_gradient.c" "$work/package/"
cmake -S "$work/package" -B "$work/package/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/package/build" >/dev/null
"$work/package/build/app" >/dev/null

PKG_CONFIG_PATH="$lib/pkgconfig" cmake -S "$src/tests/consumer" -B "$work/pkgconfig" \
  -G Ninja -DEXAMPLE_SOURCE="$src/examples/replay_gradient.c" >/dev/null
cmake --build "$work/pkgconfig" >/dev/null
"$work/pkgconfig/consumer" scalar >/dev/null

# The README's line: pkg-config flags and a run path into the prefix.
export PKG_CONFIG_PATH="$lib/pkgconfig"
unset LD_LIBRARY_PATH
cc -o "$work/replay_gradient" "$src/examples/replay_gradient.c" \
  $(pkg-config --cflags --libs vorx-ng) -Wl,-rpath,"$(pkg-config --variable=libdir vorx-ng)" -lm
"$work/replay_gradient" >/dev/null

# A parent project with the README's CMakeLists.txt, word for word, the
# checkout beside it as vorx-ng/: no GoogleTest needed, the alias target is
# there, and nothing but the library is built. The README's configure line
# runs as printed; its build line runs with Ninja's commands tool instead of
# the build itself (the library's build is the plain stage's): the commands
# that would build app, the library among them, show that the line drives a
# Ninja build of both.
mkdir -p "$work/parent"
ln -s "$src" "$work/vorx-ng"
cp "$src/examples/replay_gradient.c" "$work/parent/"
{
  bash "$src/scripts/readme-blocks.sh" subdir-cmake
  printf '%s\n' \
    'if(TARGET api_tests OR TARGET bench_workloads OR TARGET replay_gradient OR TARGET _vorx_ng)' \
    '  message(FATAL_ERROR "a parent project got the tests, benchmarks, examples or Python module")' \
    'endif()'
} > "$work/parent/CMakeLists.txt"
commands=$(bash "$src/scripts/readme-blocks.sh" subdir-build)
configure=$(printf '%s\n' "$commands" | grep '^cmake -S ')
build=$(printf '%s\n' "$commands" | grep '^cmake --build ')
(cd "$work/parent" &&
  bash -euo pipefail -c "$configure -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON" >/dev/null)
plan=$(cd "$work/parent" && bash -euo pipefail -c "$build -- -t commands app")
# A here-string, not a pipe: grep -q stops at its first match, and under
# pipefail the writer of a pipe it left would fail the test.
for want in " -o app " "libvorx-ng.so.2.0.0"; do
  if ! grep -q -- "$want" <<<"$plan"; then
    echo "consumer: the README's add_subdirectory build does not plan '$want'" >&2
    exit 1
  fi
done
echo "consumer: package, pkg-config, compile line and add_subdirectory all work"
