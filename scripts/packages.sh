#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release artefacts into build/packages: the source tarball and the Debian packages
# (libg722-2, libg722bank2, libg722-dev, g722, gstreamer1.0-g722plc), from a build for /usr
# without run paths, the tests left out.
#   scripts/packages.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/packages}
build=$root/build/package-build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_SKIP_INSTALL_RPATH=ON -DG722_DEBIAN_DOCS=ON -DG722_BUILD_TESTS=OFF \
      -DG722_BUILD_BENCH=OFF -DG722_BUILD_PYTHON=OFF -DG722_BUILD_DOCS=OFF \
      -DG722_BUILD_CLI=ON -DG722_BUILD_GST=ON >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$out"
rm -f "$build"/*.deb "$build"/*.tar.gz
(cd "$build" && cpack -G DEB >/dev/null && cpack --config CPackSourceConfig.cmake >/dev/null)
mv "$build"/*.deb "$build"/*.tar.gz "$out"/
ls -l "$out"/*.deb "$out"/*.tar.gz
