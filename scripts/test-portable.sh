#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the library with the portable code path only (G722_PORTABLE_ONLY) and runs the unit
# and end-to-end tests on it, so that both paths pass the golden and model tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
build="$root/build-portable"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DG722_PORTABLE_ONLY=ON \
      -DG722_BUILD_TESTS=ON -DG722_BUILD_CLI=OFF -DG722_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
