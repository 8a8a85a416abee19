#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the pipelines of docs/gstreamer.md as written there (each ```sh block after a
# "<!-- pipeline: NAME -->" line), against the installed plugin, and checks their output
# against the library with g722_gst_check_output.
#   documented_pipelines.sh <doc> <build dir> <plugin dir relative to the prefix> <speech.wav> <checker>
set -euo pipefail
doc=$1
build=$2
plugindir=$3
speech=$4
check=$5
tmp=$(mktemp -d)
receiver=
cleanup() {
    [[ -n $receiver ]] && kill "$receiver" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export GST_PLUGIN_PATH=$tmp/prefix/$plugindir
export GST_REGISTRY=$tmp/registry.bin

# The documented UDP port, replaced by one of this run's own: runs side by side on one machine
# would otherwise receive each other's packets.
port=$((20000 + RANDOM % 40000))
block() {  # the shell block after the marker of $1
    awk -v name="$1" -v port="$port" '
        $0 == "<!-- pipeline: " name " -->" { found = 1; next }
        found && /^```sh/ { inside = 1; next }
        inside && /^```/ { exit }
        inside { gsub(/port=5004/, "port=" port); print }' "$doc"
}
run() {  # name: runs the block in the work folder
    local text
    text=$(block "$1")
    [[ -n $text ]] || { echo "no pipeline \"$1\" in $doc"; exit 1; }
    echo "== $1"
    (cd "$tmp" && bash -euo pipefail -c "$text") >"$tmp/$1.log" 2>&1 || { cat "$tmp/$1.log"; echo "$1 failed"; exit 1; }
    if grep -E 'CRITICAL|WARNING|ERROR' "$tmp/$1.log"; then echo "$1 printed warnings"; exit 1; fi
}

# Six seconds of the speech fixture with a low noise added (no frame of digital silence, in
# which a concealed frame could not be told from a decoded one).
"$check" prepare "$speech" 6 "$tmp/speech.wav"

run file-to-file
"$check" lossless "$tmp/speech.wav" "$tmp/roundtrip.wav"
run encode-file
run decode-file
"$check" lossless "$tmp/speech.wav" "$tmp/decoded.wav"
run bank-decode
"$check" channels "$tmp/bank.wav" "$tmp/speech.g722" "$tmp/second.g722"

# The receiver in the background, the sender in real time, then Ctrl-C for the receiver.
text=$(block rtp-receive)
[[ -n $text ]] || { echo "no pipeline rtp-receive in $doc"; exit 1; }
echo "== rtp-receive"
(cd "$tmp" && exec bash -c "exec $text") >"$tmp/rtp-receive.log" 2>&1 &
receiver=$!
sleep 1
run rtp-send
sleep 1
kill -INT "$receiver"
wait "$receiver" || { cat "$tmp/rtp-receive.log"; echo "rtp-receive failed"; exit 1; }
receiver=
if grep -E 'CRITICAL|WARNING' "$tmp/rtp-receive.log"; then echo "rtp-receive printed warnings"; exit 1; fi
"$check" lossy "$tmp/speech.wav" "$tmp/received.wav"
echo "documented pipelines passed"
