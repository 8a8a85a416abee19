#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Configure with the optional parts' dependencies hidden: AUTO leaves a part out and the summary
# names what is missing and its package; ON fails configure with that message; OFF says off.
#   parts_test.sh <source dir>
set -uo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
others=()
for part in TESTS CLI BENCH PYTHON GST DOCS; do others+=(-DG722_BUILD_$part=OFF); done

fails=0
# expect NAME STATUS PATTERN ARGS...: configure exits with STATUS (0 or 1) and prints PATTERN.
expect() {
    local name=$1 status=$2 pattern=$3; shift 3
    local out rc
    out=$(cmake -S "$src" -B "$tmp/$name" "${others[@]}" "$@" 2>&1)
    rc=$?
    out=$(tr -s ' \n' '  ' <<<"$out")  # CMake wraps its error messages
    [[ $rc -ne 0 ]] && rc=1
    if [[ $rc != "$status" ]] || ! grep -E -- "$pattern" >/dev/null <<<"$out"; then
        echo "FAIL $name: exit $rc (want $status), no /$pattern/ in:"; echo "$out" | tail -15
        fails=$((fails + 1))
    fi
}
expect tests-auto 0 'unit and end-to-end tests +left out: missing GoogleTest and GoogleMock \(libgtest-dev libgmock-dev\)' \
    -DG722_BUILD_TESTS=AUTO -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
expect tests-on 1 'G722_BUILD_TESTS=ON, but the unit and end-to-end tests cannot be built: missing GoogleTest and GoogleMock \(libgtest-dev libgmock-dev\)' \
    -DG722_BUILD_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
expect bench-on 1 'G722_BUILD_BENCH=ON, but the benchmarks cannot be built: missing Google Benchmark \(libbenchmark-dev\)' \
    -DG722_BUILD_BENCH=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
expect docs-auto 0 'API reference \(target docs\) +left out: missing doxygen \(doxygen\)' \
    -DG722_BUILD_DOCS=AUTO -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
expect cli-on 1 'G722_BUILD_CLI=ON, but the command-line tool g722 cannot be built: missing .*libpng \(libpng-dev\)' \
    -DG722_BUILD_CLI=ON -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON
expect tests-static 0 'unit and end-to-end tests +left out: missing shared libraries' \
    -DG722_BUILD_TESTS=AUTO -DBUILD_SHARED_LIBS=OFF
expect all-off 0 'benchmarks +off \(G722_BUILD_BENCH=OFF\)'
((fails == 0)) && echo "parts test passed"
exit $((fails > 0))
