#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the package as the README says (scripts/python-install.sh, offline, into a fresh
# virtual environment) and runs the test suite against the installed copy.
#   install_test.sh <source dir>     (G722_SHARED_LIB and G722_TOOL as for the tests)
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$src/scripts/python-install.sh" "$tmp/venv" >/dev/null
cd "$tmp"
location=$("$tmp/venv/bin/python" -c 'import g722; print(g722.__file__)')
[[ $location == "$tmp/venv/"* ]] || { echo "g722 imported from $location"; exit 1; }
PYTHONDONTWRITEBYTECODE=1 "$tmp/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/python/tests"
