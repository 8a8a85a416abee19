#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the project builds and tests with, where they are missing.
set -euo pipefail

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev libsoxr-dev libcli11-dev clang libclang-rt-14-dev binutils)
packages+=(python3-dev python3-numpy python3-pybind11 python3-pytest python3-venv python3-setuptools python3-wheel)  # Python package
packages+=(libkissfft-dev libpng-dev)  # HTML report: spectrograms, PNG plots
packages+=(chromium)  # HTML report: its browser test
# HTML report: npm fetches the chart library at build time, node runs the browser test. A node
# from elsewhere (with its own npm) on PATH is kept.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools espeak-ng)  # GStreamer elements; never plugins-bad or libav
packages+=(libpcap-dev)  # RTP/pcap
packages+=(emscripten)  # the WebAssembly module and npm package (js/)
packages+=(valgrind)  # callgrind instruction counts (scripts/callgrind.sh)
packages+=(bash-completion doxygen)  # the completion's test, the API reference (target docs)
packages+=(lintian)  # the Debian packages' check (scripts/test.sh)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
