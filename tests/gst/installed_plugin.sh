#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the build into a temporary prefix and inspects the installed plugin the way the
# documentation says: GST_PLUGIN_PATH=<prefix>/<plugin dir> gst-inspect-1.0 ELEMENT. Fails on
# any warning or critical message, on a blacklisted plugin, or on a missing element.
#   installed_plugin.sh <build dir> <plugin dir relative to the prefix>
set -euo pipefail
build=$1
plugindir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export GST_PLUGIN_PATH=$tmp/prefix/$plugindir
export GST_REGISTRY=$tmp/registry.bin
export GST_DEBUG=2  # warnings and errors
[[ -f $GST_PLUGIN_PATH/libgstg722plc.so ]] || { echo "plugin not installed in $plugindir"; exit 1; }

for what in g722plc g722plcdec g722plcenc; do
    gst-inspect-1.0 "$what" >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/out" "$tmp/err"; echo "gst-inspect-1.0 $what failed"; exit 1; }
    if [[ -s $tmp/err ]] || grep -qiE 'warn|critical' "$tmp/out"; then
        cat "$tmp/err" "$tmp/out"; echo "gst-inspect-1.0 $what printed warnings"; exit 1
    fi
done
grep -q 'Rank *primary (256)' <(gst-inspect-1.0 g722plcdec) || { echo "g722plcdec rank"; exit 1; }
grep -q 'Rank *secondary (128)' <(gst-inspect-1.0 g722plcenc) || { echo "g722plcenc rank"; exit 1; }
if gst-inspect-1.0 -b 2>&1 | grep -q g722plc; then echo "plugin blacklisted"; exit 1; fi
# The installed plugin finds the installed library, not the build tree's. (grep reads all of
# ldd's lines: with -q it could stop early and fail the pipe by ldd's SIGPIPE.)
ldd "$GST_PLUGIN_PATH/libgstg722plc.so" | grep "$tmp/prefix/.*libg722.so" >/dev/null ||
    { ldd "$GST_PLUGIN_PATH/libgstg722plc.so"; echo "plugin does not load the installed libg722"; exit 1; }
echo "installed plugin passed gst-inspect-1.0"
