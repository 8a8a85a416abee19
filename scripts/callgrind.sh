#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Callgrind instructions per 10 ms frame of each path of the codec, as a host sees them: the
# library is built in Release (once with both paths, once with the portable path only),
# installed into a temporary prefix, and a plain C host (bench/g722_host.c) linked against
# the installed library sends a speech-like signal through the five functions; callgrind
# counts only the frames of the path being measured. Prints the table against the targets.
#   scripts/callgrind.sh [frames]        (default 400; needs valgrind)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
frames=${1:-400}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)"; exit 1; }
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

paths=(encode decode64 decode56 decode48 first_lost later_lost transition)
# before: AVX2 / portable counts ahead of the last round of work on each path.
declare -A now=([encode]="75,700" [decode64]="69,400" [decode56]="69,400" [decode48]="69,400"
                [first_lost]="23,113 / 45,043" [later_lost]="4,649 / 13,215" [transition]="11,139 / 46,931")
declare -A target=([encode]=12,000 [decode64]=10,000 [decode56]=10,000 [decode48]=10,000
                   [first_lost]=20,000 [later_lost]=5,000 [transition]=8,000)
declare -A count

for variant in avx2 portable; do
    option=OFF
    [ "$variant" = portable ] && option=ON
    cmake -S "$root" -B "$tmp/build-$variant" -DCMAKE_BUILD_TYPE=Release -DG722_PORTABLE_ONLY=$option \
          -DG722_BUILD_TESTS=OFF -DG722_BUILD_CLI=OFF -DG722_BUILD_BENCH=OFF -DG722_BUILD_GST=OFF -DG722_BUILD_PYTHON=OFF >/dev/null
    cmake --build "$tmp/build-$variant" -j"$jobs" >/dev/null
    cmake --install "$tmp/build-$variant" --prefix "$tmp/prefix-$variant" >/dev/null
    libdir=$(dirname "$(find "$tmp/prefix-$variant" -name 'libg722.so*' | head -1)")
    cc -O2 -std=c11 -I"$tmp/prefix-$variant/include" -o "$tmp/host-$variant" "$root/bench/g722_host.c" \
       -L"$libdir" -lg722
    for path in "${paths[@]}"; do
        out="$tmp/cg.$variant.$path"
        measured=$(LD_LIBRARY_PATH=$libdir valgrind --tool=callgrind --toggle-collect=measured_frame \
                   --callgrind-out-file="$out" "$tmp/host-$variant" "$path" "$frames" 2>"$out.log")
        total=$(awk '/^(summary|totals):/ {print $2; exit}' "$out")
        count[$variant.$path]=$(( total / measured ))
    done
done

# 12345 -> 12,345
commas() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }

cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo 2>/dev/null || true)
printf 'Callgrind instructions per frame (%s frames of speech-like signal, %s)\n\n' "$frames" "${cpu:-unknown CPU}"
printf '| %-28s | %17s | %10s | %10s | %10s |\n' path before target AVX2 portable
printf '|%s|%s|%s|%s|%s|\n' ------------------------------ ------------------- ------------ ------------ ------------
for path in "${paths[@]}"; do
    printf '| %-28s | %17s | %10s | %10s | %10s |\n' "$path" "${now[$path]}" "${target[$path]}" \
           "$(commas "${count[avx2.$path]}")" "$(commas "${count[portable.$path]}")"
done
