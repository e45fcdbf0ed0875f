#!/usr/bin/env bash
# Installs a built tree into a fresh prefix and builds a downstream program
# (examples/replay_gradient.c) against it three ways: through the CMake
# package, through pkg-config, and with the README's plain compile line;
# runs each. Then configures a parent project that adds the checkout with
# add_subdirectory while GoogleTest cannot be found.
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

# Through the CMake package, then through pkg-config. The installed library
# is found at run time through LD_LIBRARY_PATH, as from any prefix off the
# loader's paths.
export LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cmake -S "$src/tests/consumer" -B "$work/package" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_SOURCE="$src/examples/replay_gradient.c" >/dev/null
cmake --build "$work/package" >/dev/null
"$work/package/consumer" >/dev/null

PKG_CONFIG_PATH="$lib/pkgconfig" cmake -S "$src/tests/consumer" -B "$work/pkgconfig" \
  -G Ninja -DUSE_PKGCONFIG=ON -DEXAMPLE_SOURCE="$src/examples/replay_gradient.c" >/dev/null
cmake --build "$work/pkgconfig" >/dev/null
"$work/pkgconfig/consumer" scalar >/dev/null

# The README's line: pkg-config flags and a run path into the prefix.
export PKG_CONFIG_PATH="$lib/pkgconfig"
unset LD_LIBRARY_PATH
cc -o "$work/replay_gradient" "$src/examples/replay_gradient.c" \
  $(pkg-config --cflags --libs vorx-ng) -Wl,-rpath,"$(pkg-config --variable=libdir vorx-ng)" -lm
"$work/replay_gradient" >/dev/null

# A parent project that adds the checkout: no GoogleTest needed, the alias
# target is there. Configuring is enough to show both.
mkdir -p "$work/parent"
cat > "$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES C CXX)
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
add_subdirectory("$src" vorx-ng)
add_executable(consumer "$src/examples/replay_gradient.c")
target_link_libraries(consumer PRIVATE vorx-ng::vorx-ng m)
if(TARGET api_tests OR TARGET bench_workloads OR TARGET replay_gradient)
  message(FATAL_ERROR "a parent project got the tests, benchmarks or examples")
endif()
CMAKE
cmake -S "$work/parent" -B "$work/parent/build" -G Ninja >/dev/null
echo "consumer: package, pkg-config, compile line and add_subdirectory all work"
