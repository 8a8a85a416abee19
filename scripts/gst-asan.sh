#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The GStreamer element tests alone under AddressSanitizer + UBSan (the asan preset's build
# tree, which scripts/robustness.sh also uses for the whole suite). The tests check at exit that
# GStreamer's leaks tracer finds no object alive; LeakSanitizer covers the rest, less GLib's
# and GStreamer's own process-long allocations.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_ROOT:-build/presets}/asan
mkdir -p "$(dirname "$dir")"
cmake --preset asan -B "$dir" >/dev/null
cmake --build "$dir" -j "${JOBS:-4}" --target test_gst_harness test_gst_pipelines test_gst_bank
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -L gst --output-on-failure -j "${JOBS:-4}"
