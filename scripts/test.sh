#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds everything and runs the whole test suite: unit and end-to-end tests, then the
# sanitizer builds and bounded fuzz runs, the cross builds, and the Debian packages (lintian).
# `test.sh quick`: the unit and end-to-end tests only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
jobs=$(nproc)
build="$root/build"
# Every part required: a dependency gone missing fails here instead of dropping its tests.
parts=()
for part in TESTS CLI BENCH PYTHON GST DOCS WASM; do parts+=(-DG722_BUILD_$part=ON); done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${parts[@]}" | sed -n '/ configured:$/,/install prefix/p'
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
[[ ${1:-} == quick ]] && exit 0
"$root/scripts/test-portable.sh"
"$root/scripts/robustness.sh"
"$root/scripts/cross.sh" ci  # i386 and big-endian s390x (qemu): suite and golden hashes
# The release packages build, and lintian finds no errors in them.
rm -rf "$build/packages"
"$root/scripts/packages.sh" "$build/packages" >/dev/null
lintian --fail-on error --tag-display-limit 0 "$build"/packages/*.deb
