#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak resident memory and wall time of the g722 tool on 1 min and 1 h inputs at 16 kHz and
# 48 kHz: encode, decode (to 16 kHz and to 48 kHz) and roundtrip. Prints one line per run.
#   peak-rss.sh [G722 [WORKDIR]]   (defaults: build/cli/g722, a temporary folder)
# Needs /usr/bin/time and python3 (to write the test signals).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
g722=${1:-$root/build/cli/g722}
work=${2:-}
if [[ -z $work ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# Speech-like test signal: a gliding pulse train through two resonances with a slow envelope,
# one minute, repeated for the hour (written in one-minute blocks, so the writer stays small).
make_wav() {  # rate minutes file
    [[ -f $3 ]] && return
    python3 - "$1" "$2" "$3" <<'PY'
import array, math, sys, wave
rate, minutes, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
n = rate * 60
res = [(2 * r * math.cos(2 * math.pi * f / rate), r * r) for f, r in ((700, 0.97), (1800, 0.95))]
state = [[0.0, 0.0], [0.0, 0.0]]
phase = 0.0
x = [0.0] * n
for i in range(n):
    t = i / rate
    phase = (phase + (120 + 30 * math.sin(4.398 * t)) / rate) % 1.0
    v = 0.5 * (1 - math.cos(62.83 * phase)) if phase < 0.1 else 0.0
    for (c, rr), s in zip(res, state):
        v = v + c * s[0] - rr * s[1]
        s[1], s[0] = s[0], v
    x[i] = v * (0.6 + 0.4 * math.sin(1.885 * t))
gain = 3000.0 / math.sqrt(sum(v * v for v in x) / n)  # about -20 dBFS RMS
out = array.array('h', (max(-32768, min(32767, int(round(v * gain)))) for v in x))
if sys.byteorder != 'little':
    out.byteswap()
with wave.open(path, 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    for _ in range(minutes):
        w.writeframes(out.tobytes())
PY
}

measure() {  # label, then the command
    local label=$1 kb secs
    shift
    /usr/bin/time -o "$work/time.txt" -f '%M %e' "$@" >/dev/null 2>&1
    read -r kb secs <"$work/time.txt"
    awk -v l="$label" -v kb="$kb" -v s="$secs" 'BEGIN { printf "%-30s %8.1f MB %8.2f s\n", l, kb / 1024, s }'
}

for rate in 16000 48000; do
    for len in 1 60; do
        make_wav $rate $len "$work/in-$rate-$len.wav"
    done
done
echo "g722: $g722"
for len in 1 60; do
    name=$([[ $len == 1 ]] && echo "1 min" || echo "1 h")
    for rate in 16000 48000; do
        measure "encode $name $rate Hz" "$g722" encode -q "$work/in-$rate-$len.wav" "$work/out.g722"
    done
    "$g722" encode -q "$work/in-16000-$len.wav" "$work/in-$len.g722"
    for rate in 16000 48000; do
        measure "decode $name --rate $rate" "$g722" decode -q --rate $rate "$work/in-$len.g722" "$work/out.wav"
    done
    for rate in 16000 48000; do
        measure "roundtrip $name $rate Hz" "$g722" roundtrip -q --loss burst:5:2 "$work/in-$rate-$len.wav" "$work/out.wav"
    done
done
