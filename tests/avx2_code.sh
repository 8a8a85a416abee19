#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whether the libraries hold AVX2 code: an x86-64 build holds it in both (the path chosen at
# run time), a portable-only build (G722_PORTABLE_ONLY) in neither. Any instruction on a ymm
# register counts.
#   avx2_code.sh present|absent <library>...
# Exits 77 (skipped) where objdump cannot disassemble x86-64 ELF (another architecture).
set -euo pipefail
want=$1
shift
for lib in "$@"; do
    objdump -f "$lib" 2>/dev/null | grep -q 'x86-64' || { echo "$lib is not x86-64 ELF: skipped"; exit 77; }
    count=$(objdump -d --no-show-raw-insn "$lib" | grep -c '%ymm' || true)
    echo "$lib: $count instructions on ymm registers"
    if [ "$want" = present ] && [ "$count" -eq 0 ]; then
        echo "$lib holds no AVX2 code"
        exit 1
    fi
    if [ "$want" = absent ] && [ "$count" -ne 0 ]; then
        echo "$lib holds AVX2 code in a portable-only build:"
        objdump -d --no-show-raw-insn "$lib" | grep -B30 -m3 '%ymm' | grep '>:$' || true
        exit 1
    fi
done
