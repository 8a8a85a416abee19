#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a small host project that takes the source tree in as a subproject, with
# add_subdirectory and with FetchContent, shared and static (BUILD_SHARED_LIBS=OFF), links a C
# host against g722::g722, a bank host against g722::g722bank and a C++ host against g722::cpp,
# and runs them. The subproject must bring the libraries only: no tests in the host's list, no
# tool, no benchmarks. Then the same hosts against installed static libraries, found by the
# CMake package and by pkg-config.
#   subproject_test.sh <source dir>
# (The pipes end in a grep that reads all its input: grep -q would stop early, and the writer's
# SIGPIPE would fail the pipe under pipefail.)
set -euo pipefail
src=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
jobs=$(nproc)

cat >"$tmp/cxx_host.cpp" <<'EOF'
#include <g722.hpp>
int main() {
    g722::Encoder encoder;
    g722::Decoder decoder;
    std::vector<int16_t> heard = decoder.decode(encoder.encode(std::vector<int16_t>(320, 1000)));
    return heard.size() == 320 && decoder.conceal(1).size() == 160 ? 0 : 1;
}
EOF

host() {  # host <folder> <how the source tree comes in>
    mkdir -p "$1"
    cat >"$1/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(g722_host LANGUAGES C CXX)
enable_testing()
$2
add_executable(c_host $src/examples/tone_roundtrip.c)
target_link_libraries(c_host PRIVATE g722::g722 m)
add_executable(bank_host $src/examples/bank_channels.c)
target_link_libraries(bank_host PRIVATE g722::g722bank m)
add_executable(cxx_host $tmp/cxx_host.cpp)
target_link_libraries(cxx_host PRIVATE g722::cpp)
set_target_properties(cxx_host PROPERTIES CXX_STANDARD 17)
add_test(NAME host_runs COMMAND c_host)
EOF
}
host "$tmp/subdir" "add_subdirectory($src g722)"
host "$tmp/fetch" "include(FetchContent)
FetchContent_Declare(g722 SOURCE_DIR $src)
FetchContent_MakeAvailable(g722)"

for way in subdir fetch; do
    for shared in ON OFF; do
        build=$tmp/build-$way-$shared
        echo "== $way, BUILD_SHARED_LIBS=$shared"
        cmake -S "$tmp/$way" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared >"$build.log" 2>&1 ||
            { cat "$build.log"; exit 1; }
        cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
        # The host's own test only.
        tests=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
        [[ $tests == 1 ]] || { echo "host has $tests tests, not its own 1"; ctest --test-dir "$build" -N; exit 1; }
        for unwanted in g722 test_api bench_codec tone_roundtrip; do
            if find "$build" -name "$unwanted" -type f | grep . >/dev/null; then
                echo "the subproject built $unwanted"; exit 1
            fi
        done
        "$build/c_host" >/dev/null
        "$build/bank_host" >/dev/null
        "$build/cxx_host"
        if [[ $shared == OFF ]]; then
            find "$build" -name 'libg722.a' | grep . >/dev/null || { echo "no static libg722.a"; exit 1; }
            if find "$build" -name 'libg722*.so*' | grep . >/dev/null; then echo "shared library built"; exit 1; fi
        else
            ldd "$build/c_host" | grep 'libg722\.so' >/dev/null || { echo "c_host not linked to libg722.so"; exit 1; }
        fi
    done
done
# Static libraries installed: the same CMake package and pkg-config files find them.
echo "== installed, BUILD_SHARED_LIBS=OFF"
lib=$tmp/lib-static prefix=$tmp/prefix
parts=()
for part in TESTS CLI BENCH PYTHON GST DOCS; do parts+=(-DG722_BUILD_$part=OFF); done
{ cmake -S "$src" -B "$lib" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "${parts[@]}" &&
  cmake --build "$lib" -j"$jobs" && cmake --install "$lib" --prefix "$prefix"; } >"$lib.log" 2>&1 ||
    { cat "$lib.log"; exit 1; }
host "$tmp/installed" "find_package(g722 REQUIRED)"
cmake -S "$tmp/installed" -B "$tmp/build-installed" -DCMAKE_PREFIX_PATH="$prefix" >"$lib.log" 2>&1 &&
    cmake --build "$tmp/build-installed" -j"$jobs" >>"$lib.log" 2>&1 || { cat "$lib.log"; exit 1; }
"$tmp/build-installed/c_host" >/dev/null
"$tmp/build-installed/bank_host" >/dev/null
"$tmp/build-installed/cxx_host"
libdir=$(dirname "$(find "$prefix" -name libg722.a)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -o "$tmp/bank_pc" "$src/examples/bank_channels.c" $(pkg-config --cflags --libs g722bank) -lm
"$tmp/bank_pc" >/dev/null
if find "$prefix" -name 'libg722*.so*' | grep . >/dev/null; then echo "shared library installed"; exit 1; fi
echo "subproject test passed"
