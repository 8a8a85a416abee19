#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The library keeps no mutable data of its own: every symbol in a writable section of the
# shared library (.data, .bss and their thread-local forms) must belong to the compiler's or
# the loader's runtime.
#   writable_sections.sh <libg722.so>
# Exits 77 (skipped) where objdump cannot read the library (a foreign or non-ELF format).
set -euo pipefail
lib=$1
objdump -h "$lib" >/dev/null 2>&1 || { echo "objdump cannot read $lib: skipped"; exit 77; }
objdump -f "$lib" | grep -q 'file format elf' || { echo "$lib is not ELF: skipped"; exit 77; }
# Runtime-owned: the C runtime's init/fini bookkeeping, the dynamic linker's tables, the
# transactional-memory clone table, libgcc's processor-feature words; on ARM the assembler's
# mapping symbols ($d, $a, $t, $x), which mark data and code, not variables.
allowed='^(completed\.[0-9]+|__dso_handle|__TMC_END__|_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__frame_dummy_init_array_entry|__do_global_dtors_aux_fini_array_entry|__cpu_model|__cpu_features2|__bss_start|_edata|_end|__data_start|data_start|DW\.ref\.__gxx_personality_v0|\$[adtx](\..*)?)$'
# (.data.rel.ro is read-only once relocated and does not count.)
symbols=$(objdump -t "$lib" | grep -v '\.data\.rel\.ro' |
          awk '$0 ~ /[[:space:]]\.(data|bss|tdata|tbss)([[:space:]]|\.)/ {print $NF}' | sort -u)
[ -n "$symbols" ] || { echo "no symbols found in writable sections of $lib (objdump failed?)"; exit 1; }
own=$(grep -Ev "$allowed" <<<"$symbols" | grep -Ev '^\.(data|bss|tdata|tbss)' || true)
if [ -n "$own" ]; then
    echo "writable data of the library's own in $lib:"
    echo "$own"
    exit 1
fi
echo "writable sections hold runtime symbols only: $(tr '\n' ' ' <<<"$symbols")"
