#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Puts the capture page beside the built package, makes a capture, a WAV and a .g722 file with
# the g722 tool and checks the page with them in headless Chromium.
#   page_test.sh PACKAGE_DIR WEB_DIR G722 WORK
# WEB_DIR holds node_modules with playwright-core. The screenshot is left in WORK/page.png.
set -euo pipefail
pkg=$1 web=$2 g722=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
[ -d "$web/node_modules/playwright-core" ] || { echo "no playwright-core in $web/node_modules" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/site/pkg" "$work/files"
cp "$here/../page/index.html" "$here/../page/page.js" "$here/../page/page.css" "$work/site/"
cp "$pkg"/*.js "$pkg/g722.wasm" "$work/site/pkg/"

cd "$work/files"
"$g722" -q demo --out . >/dev/null
tail -c +45 demo-in.wav >demo.raw
"$g722" -q encode --raw demo.raw demo.g722
"$g722" -q decode demo.g722 demo-64.raw
"$g722" -q encode --raw demo.raw call.pcap --ptime 20 --loss random:5 --jitter 30 --seed 5
"$g722" -q decode call.pcap call.raw --json call.json >/dev/null

node "$here/page_check.mjs" "$web" "$work/site" "$work/files" "$work/page.png"
