#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix, then builds the example host against the
# installed files twice, with CMake's find_package and with pkg-config, and runs both.
#   install_test.sh <source dir> <build dir>
set -euo pipefail
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in include/g722_api.h include/g722.hpp lib/pkgconfig/g722.pc lib/cmake/g722/g722Config.cmake \
         lib/cmake/g722/g722ConfigVersion.cmake lib/cmake/g722/g722Targets.cmake; do
    [[ -f $prefix/$f ]] || { echo "missing $f"; exit 1; }
done
compgen -G "$prefix/lib/libg722.so*" >/dev/null || { echo "missing lib/libg722.so*"; exit 1; }
if compgen -G "$prefix/lib/*.a" >/dev/null; then echo "static library installed"; exit 1; fi

# CMake package.
cmake -S "$src/examples" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cmake-build" >/dev/null
"$tmp/cmake-build/tone_roundtrip"

# pkg-config, with the header compiled as strict C99.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$tmp/tone_pc" "$src/examples/tone_roundtrip.c" \
   $(pkg-config --cflags --libs g722) -lm
LD_LIBRARY_PATH=$prefix/lib "$tmp/tone_pc" 2

# The C++ interface as strict C++17, with pkg-config and with the CMake package's g722::cpp.
cat >"$tmp/cxx.cpp" <<'EOF'
#include <g722.hpp>
int main() {
    g722::Encoder encoder;
    g722::Decoder decoder;
    std::vector<int16_t> heard = decoder.decode(encoder.encode(std::vector<int16_t>(320, 1000)));
    return heard.size() == 320 && decoder.conceal(1).size() == 160 && g722::version() == 200 ? 0 : 1;
}
EOF
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -pedantic -Werror -o "$tmp/cxx_pc" "$tmp/cxx.cpp" $(pkg-config --cflags --libs g722)
LD_LIBRARY_PATH=$prefix/lib "$tmp/cxx_pc"
mkdir -p "$tmp/cxx-project"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(cxx_host LANGUAGES CXX)' \
    'find_package(g722 REQUIRED)' "add_executable(cxx_host $tmp/cxx.cpp)" \
    'target_link_libraries(cxx_host PRIVATE g722::cpp)' >"$tmp/cxx-project/CMakeLists.txt"
cmake -S "$tmp/cxx-project" -B "$tmp/cxx-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$tmp/cxx-build" >/dev/null
"$tmp/cxx-build/cxx_host"
# The tool, when built, runs from the prefix as installed: no library path, no ldconfig.
if [[ -x $build/cli/g722 ]]; then
    [[ -x $prefix/bin/g722 ]] || { echo "missing bin/g722"; exit 1; }
    version=$(env -u LD_LIBRARY_PATH "$prefix/bin/g722" --version) || {
        echo "installed bin/g722 does not run"; exit 1; }
    [[ $version == "g722 "* ]] || { echo "unexpected version text: $version"; exit 1; }
    echo "$version" | head -1
fi
echo "install test passed"
