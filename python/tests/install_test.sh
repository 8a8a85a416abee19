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

# The pip line that both READMEs show works as written, offline, in a virtual environment made
# with --system-site-packages; run in a copy of the package's files, so the checkout stays as it is.
lines=
for readme in "$src/README.md" "$src/python/README.md"; do
    line=$(grep '^    pip install ' "$readme" || true)
    [[ -n $line && $(wc -l <<<"$line") == 1 ]] || { echo "$readme shows no single pip line"; exit 1; }
    [[ -z $lines || $line == "$lines" ]] || { echo "the READMEs show different pip lines"; exit 1; }
    lines=$line
done
/usr/bin/python3 -m venv --system-site-packages "$tmp/pipvenv"
mkdir "$tmp/copy"
cp -r "$src/python" "$tmp/copy/python"
(cd "$tmp/copy" && PATH=$tmp/pipvenv/bin:$PATH G722_SOURCE_DIR=$src PIP_NO_CACHE_DIR=1 \
    bash -c "$lines --quiet") || { echo "the README's line failed: $lines"; exit 1; }
"$tmp/pipvenv/bin/python" -c 'import g722, numpy; assert len(g722.encode(numpy.zeros(160, numpy.int16))) == 80'
echo "the README's pip line installs offline: $lines"
