#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The project version, set once in CMakeLists.txt, is what every built artefact reports: the
# pkg-config files, the CMake package, and where they are built the tool, the Python module
# and the GStreamer plugin.
#   version_test.sh VERSION BUILD_DIR
set -uo pipefail
want=$1 build=$2
fails=0
check() {  # check WHAT GOT
    if [[ $2 == "$want" ]]; then echo "$1: $2"; else echo "FAIL $1 reports '$2', not $want"; fails=$((fails + 1)); fi
}
for pc in g722 g722bank; do
    check "$pc.pc" "$(sed -n 's/^Version: //p' "$build/$pc.pc")"
done
check g722ConfigVersion.cmake "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/g722ConfigVersion.cmake")"
if [[ -x $build/cli/g722 ]]; then
    check "g722 --version" "$("$build/cli/g722" --version | awk 'NR == 1 {print $2}')"
fi
if [[ -d $build/python/g722 ]]; then
    check "Python g722.__version__" "$(PYTHONPATH=$build/python /usr/bin/python3 -c 'import g722; print(g722.__version__)')"
fi
if [[ -d $build/gst/plugins ]] && command -v gst-inspect-1.0 >/dev/null; then
    registry=$(mktemp)
    check "GStreamer plugin g722plc" "$(GST_REGISTRY=$registry GST_PLUGIN_SYSTEM_PATH= GST_PLUGIN_PATH=$build/gst/plugins \
        gst-inspect-1.0 g722plc | awk '$1 == "Version" {print $2; exit}')"
    rm -f "$registry"
fi
exit $((fails > 0))
