#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Page size, tool time and render time of the report for 10 s and 1 h of audio (the demo's
# signal repeated, burst:5:2 loss), and of the page of a capture of the same (20 ms packets,
# burst:3:2 loss per packet, 30 ms of jitter, decoded with a 40 ms jitter buffer). Not a test:
# figures for people.
#   tests/page/measure.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/cli/g722" -q demo --out . >/dev/null
tail -c +45 demo-in.wav >demo.raw
for row in ten:320000 hour:115200000; do
    name=${row%%:*} bytes=${row#*:}
    while [ "$(stat -c %s "$name.raw" 2>/dev/null || echo 0)" -lt "$bytes" ]; do cat demo.raw >>"$name.raw"; done
    truncate -s "$bytes" "$name.raw"
    /usr/bin/time -f "$name: roundtrip without page %e s, %M KB" \
        "$build/cli/g722" -q roundtrip --raw "$name.raw" out.raw --loss burst:5:2 >/dev/null
    /usr/bin/time -f "$name: roundtrip with page %e s, %M KB" \
        "$build/cli/g722" -q roundtrip --raw "$name.raw" out.raw --loss burst:5:2 --report "$name.html" >/dev/null
    "$build/cli/g722" -q encode --raw "$name.raw" "$name.pcap" --loss burst:3:2 --jitter 30 --seed 7
    /usr/bin/time -f "$name: capture decode without page %e s, %M KB" \
        "$build/cli/g722" -q decode "$name.pcap" out.wav --jitter-buffer 40 >/dev/null
    /usr/bin/time -f "$name: capture decode with page %e s, %M KB" \
        "$build/cli/g722" -q decode "$name.pcap" out.wav --jitter-buffer 40 --report "$name-capture.html" >/dev/null
done
node "$root/tests/page/browser_check.mjs" "$build/web" --time ten.html hour.html ten-capture.html hour-capture.html
