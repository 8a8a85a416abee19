#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the packed package offline from its tarball into a scratch project, makes the
# fixtures with the native tools (the golden rows' inputs, the demo signal coded and decoded,
# captures written and decoded by the g722 tool), and runs the package's tests with node --test.
#   run_node_tests.sh TARBALL GOLDEN_INPUTS G722 WORK
set -euo pipefail
tarball=$1 golden_inputs=$2 g722=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/golden" "$work/fixtures" "$work/app/test"

"$golden_inputs" "$work/golden"

cd "$work/fixtures"
"$g722" -q demo --out . >/dev/null
tail -c +45 demo-in.wav >demo.raw
"$g722" -q encode --raw demo.raw demo.g722
"$g722" -q decode demo.g722 demo-64.raw
"$g722" -q decode demo.g722 demo-56.raw --mode 56
# Losses of 1, 2 and 3 frames in every 40.
printf '%s' 0000010000000110000000001110000000000000 >pattern.txt
"$g722" -q decode demo.g722 demo-lossy.raw --mode 48 --loss pattern:pattern.txt
# Calls: 20 ms packets with loss and jitter through a fixed buffer; 30 ms packets (not whole
# frames) reordered, played through the adaptive buffer and through no buffer.
"$g722" -q encode --raw demo.raw call20.pcap --ptime 20 --loss random:5 --jitter 30 --seed 3
"$g722" -q decode call20.pcap call20-jb20.raw --jitter-buffer 20 --json call20-jb20.json >/dev/null
"$g722" -q encode --raw demo.raw call25.pcap --ptime 25 --loss burst:8:3 --jitter 60 --seed 4
"$g722" -q decode call25.pcap call25-adaptive.raw --jitter-buffer adaptive --json call25-adaptive.json >/dev/null
"$g722" -q decode call25.pcap call25-none.raw --json call25-none.json >/dev/null

cd "$work/app"
printf '{"name": "g722-wasm-tests", "private": true, "type": "module"}\n' >package.json
npm install --offline --no-audit --no-fund --loglevel=error "$tarball" >/dev/null
cp "$here"/*.test.mjs test/
G722_GOLDEN="$work/golden" G722_FIXTURES="$work/fixtures" node --test test/*.test.mjs
