#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows DLL exports exactly the five functions by their undecorated names, its import
# library provides them, and it needs no DLL beyond Windows' own (the GCC runtime is linked in).
#   dll_exports.sh OBJDUMP DLL IMPORT_LIBRARY
set -euo pipefail
objdump=$1 dll=$2 implib=$3
want=$'G722_Decoder_Init\nG722_Decoder_Proc\nG722_Encoder_Init\nG722_Encoder_Proc\nG722_GetVer'
fail=0

# The export table's name pointer table: lines "[   0] NAME" after its heading.
exports=$("$objdump" -p "$dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {t = 1; next} t && /^[ \t]*\[ *[0-9]+\]/ {print $NF; next} t {t = 0}' |
    sort)
if [ "$exports" != "$want" ]; then
    printf 'exports of %s:\n%s\nexpected:\n%s\n' "$dll" "$exports" "$want" >&2
    fail=1
fi

[ -f "$implib" ] || { echo "no import library $implib" >&2; exit 1; }
imports=$("$objdump" -t "$implib" | grep -o '__imp_G722_[A-Za-z_]*' | sed 's/^__imp_//' | sort -u)
if [ "$imports" != "$want" ]; then
    printf 'import library %s provides:\n%s\n' "$implib" "$imports" >&2
    fail=1
fi

needed=$("$objdump" -p "$dll" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
for d in $needed; do
    case $d in
    kernel32.dll | msvcrt.dll | api-ms-win-crt-*.dll | ucrtbase.dll) ;;
    *) echo "$dll needs $d" >&2; fail=1 ;;
    esac
done
[ $fail -eq 0 ] && echo "exports: $(echo "$exports" | tr '\n' ' ')"
exit $fail
