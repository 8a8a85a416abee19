#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CPU time per stream per hour of audio through the GStreamer elements.
#
#  1. Live, over loopback UDP, in real time for SECONDS (default 60): the documented sender
#     (encoder, payloader, 5 % of the packets dropped, udpsink) and receiver (udpsrc,
#     rtpjitterbuffer do-lost=true, rtpg722depay, g722plcdec, fakesink), each process's user +
#     system time scaled to an hour.
#  2. Each element alone, as fast as it goes on one core, on MINUTES (default 60) of pink noise
#     in 10 ms buffers, the cost of the file source and parser subtracted.
#
#   bench/gst_cpu.sh [build dir] [SECONDS] [MINUTES]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-60}
minutes=${3:-60}
export GST_PLUGIN_PATH=$build/gst/plugins
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GST_REGISTRY=$tmp/registry.bin
gst-inspect-1.0 g722plcdec >/dev/null
TIMEFORMAT='%U %S'

cpu() {  # user + system seconds of one gst-launch-1.0 run on core 0
    { time taskset -c 0 gst-launch-1.0 -q "$@" >/dev/null; } 2>"$tmp/time"
    awk '{printf "%.3f", $1 + $2}' "$tmp/time"
}
per_hour() { awk -v s="$1" -v d="$2" 'BEGIN {printf "%.2f", s * 3600 / d}'; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN {print a - b}'; }

# 1. Live.
pcm="audio/x-raw,format=S16LE,rate=16000,channels=1"
{ time gst-launch-1.0 -q -e udpsrc address=127.0.0.1 port=5004 \
    caps="application/x-rtp,media=audio,clock-rate=8000,encoding-name=G722,payload=9" ! \
    rtpjitterbuffer do-lost=true latency=60 ! rtpg722depay ! g722plcdec name=dec ! fakesink \
    >/dev/null 2>"$tmp/recv.err"; } 2>"$tmp/recv.time" &
receiver=$!
sleep 1
{ time gst-launch-1.0 -q audiotestsrc wave=pink-noise is-live=true samplesperbuffer=160 \
    num-buffers=$((seconds * 100)) ! $pcm ! g722plcenc ! rtpg722pay ! identity drop-probability=0.05 ! \
    udpsink host=127.0.0.1 port=5004 >/dev/null; } 2>"$tmp/send.time"
sleep 0.5
kill -INT "$(pgrep -P "$receiver" gst-launch-1.0 || echo "$receiver")" 2>/dev/null || true
wait "$receiver" || true
send=$(awk '{print $1 + $2}' "$tmp/send.time")
recv=$(awk 'END {print $1 + $2}' "$tmp/recv.time")

# 2. Elements alone.
frames=$((minutes * 6000))
gst-launch-1.0 -q audiotestsrc wave=pink-noise num-buffers=$frames samplesperbuffer=160 ! $pcm ! \
    filesink location="$tmp/in.raw"
parse="rawaudioparse format=pcm pcm-format=s16le sample-rate=16000 num-channels=1"
gst-launch-1.0 -q filesrc location="$tmp/in.raw" ! $parse ! g722plcenc ! filesink location="$tmp/in.g722"
pcmsrc=$(cpu filesrc location="$tmp/in.raw" blocksize=320 ! $parse ! fakesink)
enc=$(cpu filesrc location="$tmp/in.raw" blocksize=320 ! $parse ! g722plcenc ! fakesink)
codesrc=$(cpu filesrc location="$tmp/in.g722" blocksize=80 ! audio/G722,rate=16000,channels=1 ! fakesink)
dec=$(cpu filesrc location="$tmp/in.g722" blocksize=80 ! audio/G722,rate=16000,channels=1 ! g722plcdec ! fakesink)

echo "CPU seconds per stream per hour of audio:"
echo "  live sender   (audiotestsrc, g722plcenc, rtpg722pay, 5 % dropped, udpsink): $(per_hour "$send" "$seconds")  ($seconds s measured)"
echo "  live receiver (udpsrc, rtpjitterbuffer, rtpg722depay, g722plcdec, fakesink): $(per_hour "$recv" "$seconds")  ($seconds s measured)"
echo "  g722plcenc alone: $(per_hour "$(minus "$enc" "$pcmsrc")" $((minutes * 60)))  ($minutes min of audio measured)"
echo "  g722plcdec alone: $(per_hour "$(minus "$dec" "$codesrc")" $((minutes * 60)))  ($minutes min of audio measured)"
