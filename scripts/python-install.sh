#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Python package g722 into a virtual environment (default build/venv) made from
# Debian's python3 with its system packages (numpy, pybind11), offline: nothing is downloaded.
#   scripts/python-install.sh [VENV]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=${1:-$root/build/venv}
"$root/scripts/setup-deps.sh"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
# pip builds a local folder in place (build/, g722.egg-info/): build from a copy of the package's
# files instead, so that the checkout stays as it is and concurrent installs do not share a
# build folder.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/python/setup.py" "$root/python/pyproject.toml" "$root/python/README.md" \
      "$root/python/g722" "$work/"
G722_SOURCE_DIR=$root "$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$work"
echo "g722 installed in $venv: $venv/bin/python -c 'import g722'"
