#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the codec and its command-line tool, then runs the built-in demo: a generated
# speech-like signal round-tripped at 5 % bursty packet loss, with a quality report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target g722cli >/dev/null
"$build/cli/g722" demo "$@"
