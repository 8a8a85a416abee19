#!/usr/bin/env bash
# Installs the Python package g722 into a virtual environment (default build/venv) made from
# Debian's python3 with its system packages (numpy, pybind11), offline: nothing is downloaded.
#   scripts/python-install.sh [VENV]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=${1:-$root/build/venv}
"$root/scripts/setup-deps.sh"
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$root/python"
echo "g722 installed in $venv: $venv/bin/python -c 'import g722'"
