#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes report pages with the g722 tool (a short round trip with a known loss pattern, the
# demo, silence, a one-frame input, 100 % loss, the decode of a capture) and checks them in
# headless Chromium.
#   browser_test.sh G722 WEB_DIR WORK_DIR CAPTURE_CALL
# CAPTURE_CALL writes a capture with known losses, late packets and a pause, and the frames
# its decode must conceal.
# The screenshot of the first page is left in WORK_DIR/report-screenshot.png.
set -euo pipefail
g722=$1 web=$2 work=$3 capture_call=$4
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$web/node_modules/playwright-core" ] || { echo "no playwright-core in $web/node_modules" >&2; exit 1; }
rm -rf "$work/pages"
mkdir -p "$work/pages"
cd "$work/pages"

"$g722" -q demo --out . >/dev/null
# Bursts of 3 and 1 frames, every second.
printf '%s' 00000000000000000000111000000000000000000000000000100000000000000000000000000000000000000000000000 >pattern.txt
"$g722" -q roundtrip demo-in.wav rt.wav --loss pattern:pattern.txt --report roundtrip.html >/dev/null
head -c 32000 /dev/zero >silence.raw
"$g722" -q roundtrip --raw silence.raw silence-out.raw --loss random:10 --report silence.html >/dev/null
# One frame of the demo's speech-like input (after its 44-byte header and 1 s in).
dd if=demo-in.wav of=one.raw bs=1 skip=32044 count=320 status=none
"$g722" -q roundtrip --raw one.raw one-out.raw --loss every:1 --report one-frame.html >/dev/null
"$g722" -q roundtrip demo-in.wav all-lost.wav --loss every:1 --report all-lost.html >/dev/null
"$capture_call" call.pcap call-frames.txt
"$g722" -q decode call.pcap call.wav --jitter-buffer 40 --report capture.html >/dev/null
# 40 s of the demo's signal in 20 ms packets, every 50th left out (frames 98 and 99 of each
# 100 concealed): bursts beyond the embedded 30 s too.
tail -c +45 demo-in.wav >demo.raw
for _ in 1 2 3 4 5 6 7; do cat demo.raw; done >long.raw
"$g722" -q encode --raw long.raw long.pcap --loss every:50 --jitter 30 --seed 2
"$g722" -q decode long.pcap long.wav --report long-capture.html >/dev/null
printf '%098d11' 0 >long-frames.txt

node "$here/browser_check.mjs" "$web" --screenshot "$work/report-screenshot.png" \
    --capture-screenshot "$work/capture-screenshot.png" \
    --lost pattern.txt roundtrip.html demo-report.html silence.html one-frame.html all-lost.html \
    --lost call-frames.txt capture.html --lost long-frames.txt long-capture.html
echo "screenshots: $work/report-screenshot.png $work/capture-screenshot.png"
