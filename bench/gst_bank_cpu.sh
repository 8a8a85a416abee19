#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CPU time of N streams decoded in one process: through one g722plcbankdec (one bank call a
# frame for all of them) against N g722plcdec elements, each on one core, on MINUTES of pink
# noise per stream in 10 ms buffers, the cost of the file sources subtracted.
#
#   bench/gst_bank_cpu.sh [build dir] [N] [MINUTES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
streams=${2:-64}
minutes=${3:-5}
export GST_PLUGIN_PATH=$build/gst/plugins
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GST_REGISTRY=$tmp/registry.bin
gst-inspect-1.0 g722plcbankdec >/dev/null
TIMEFORMAT='%U %S'

cpu() {  # user + system seconds of one gst-launch-1.0 run on core 0
    { time taskset -c 0 gst-launch-1.0 -q "$@" >/dev/null; } 2>"$tmp/time"
    awk '{printf "%.3f", $1 + $2}' "$tmp/time"
}
minus() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }
per_hour() { awk -v s="$1" -v d="$2" 'BEGIN {printf "%.3f", s * 3600 / d}'; }

pcm="audio/x-raw,format=S16LE,rate=16000,channels=1"
gst-launch-1.0 -q audiotestsrc wave=pink-noise num-buffers=$((minutes * 6000)) samplesperbuffer=160 ! $pcm ! \
    g722plcenc ! filesink location="$tmp/in.g722"
code="audio/G722,rate=16000,channels=1"
sources=() bank=() single=()
for ((i = 0; i < streams; ++i)); do
    sources+=(filesrc location="$tmp/in.g722" blocksize=${BLOCK:-80} ! $code ! fakesink)
    bank+=(filesrc location="$tmp/in.g722" blocksize=${BLOCK:-80} ! $code ! bank.sink_$i)
    single+=(filesrc location="$tmp/in.g722" blocksize=${BLOCK:-80} ! $code ! g722plcdec ! fakesink)
done
base=$(cpu "${sources[@]}")
banked=$(cpu g722plcbankdec name=bank ${BANKOPTS:-} ! fakesink "${bank[@]}")
alone=$(cpu "${single[@]}")
audio=$((streams * minutes * 60))
echo "$streams streams of $minutes min, CPU seconds per stream per hour of audio (file sources subtracted):"
echo "  one g722plcbankdec:          $(per_hour "$(minus "$banked" "$base")" $audio)"
echo "  $streams g722plcdec elements:   $(per_hour "$(minus "$alone" "$base")" $audio)"
echo "  (file sources alone: $base s, bank run: $banked s, single-element run: $alone s)"
