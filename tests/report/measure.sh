#!/usr/bin/env bash
# Page size, tool time and render time of the report for 10 s and 1 h of audio (the demo's
# signal repeated, burst:5:2 loss). Not a test: figures for people.
#   tests/report/measure.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/cli/g722" -q demo --out . >/dev/null
tail -c +45 demo-in.wav >demo.raw
for spec in ten:320000 hour:115200000; do
    name=${spec%%:*} bytes=${spec#*:}
    while [ "$(stat -c %s "$name.raw" 2>/dev/null || echo 0)" -lt "$bytes" ]; do cat demo.raw >>"$name.raw"; done
    truncate -s "$bytes" "$name.raw"
    /usr/bin/time -f "$name: roundtrip without page %e s, %M KB" \
        "$build/cli/g722" -q roundtrip --raw "$name.raw" out.raw --loss burst:5:2 >/dev/null
    /usr/bin/time -f "$name: roundtrip with page %e s, %M KB" \
        "$build/cli/g722" -q roundtrip --raw "$name.raw" out.raw --loss burst:5:2 --report "$name.html" >/dev/null
done
node "$root/tests/report/browser_check.mjs" "$build/web" --time ten.html hour.html
