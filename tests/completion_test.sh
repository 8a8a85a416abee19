#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bash completion against the built tool: commands, options per command, option values and
# the file kinds each command's positions take.
#   completion_test.sh COMPLETION_FILE G722
set -uo pipefail
completion=$(realpath "$1") g722=$(realpath "$2")
bc=/usr/share/bash-completion/bash_completion
[[ -f $bc ]] || { echo "bash-completion is not installed (scripts/setup-deps.sh installs it)"; exit 1; }
# shellcheck disable=SC1090
source "$bc"
# shellcheck disable=SC1090
source "$completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.wav b.flac c.g722 d.pcap e.pcapng notes.txt

fails=0
# check "LINE" "WANTED WORDS" [exact]: completing the end of LINE offers the wanted words (and,
# with exact, nothing else).
check() {
    local line=$1 want=$2 exact=${3:-}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_WORDS[0]=$g722
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$g722 ${line#* }"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _g722
    local got=" ${COMPREPLY[*]} " w
    for w in $want; do
        [[ $got == *" $w "* ]] || { echo "FAIL '$line': no '$w' in [${COMPREPLY[*]}]"; fails=$((fails + 1)); }
    done
    if [[ -n $exact ]]; then
        local sorted_got sorted_want
        sorted_got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
        sorted_want=$(printf '%s\n' $want | sort | xargs)
        [[ $sorted_got == "$sorted_want" ]] ||
            { echo "FAIL '$line': [$sorted_got], want exactly [$sorted_want]"; fails=$((fails + 1)); }
    fi
}

check "g722 " "encode decode roundtrip demo streams calls" exact
check "g722 de" "decode demo" exact
check "g722 --" "--help --version --quiet"
check "g722 decode --mo" "--mode" exact
check "g722 decode --" "--ssrc --jitter-buffer --trim-delay --loss --rate"
check "g722 roundtrip --" "--loss --seed --report --json"
check "g722 decode --mode " "64 56 48" exact
check "g722 roundtrip --loss b" "burst:" exact
check "g722 decode --jitter-buffer a" "adaptive" exact
check "g722 streams " "d.pcap e.pcapng sub" exact
check "g722 calls " "d.pcap e.pcapng sub" exact
check "g722 decode --clock-rate " "8000 16000" exact
check "g722 decode " "c.g722 d.pcap e.pcapng sub" exact
check "g722 decode c.g722 " "a.wav b.flac sub" exact
# A value after an option that takes one is not a file position.
check "g722 decode --mode 56 " "c.g722 d.pcap e.pcapng sub" exact
check "g722 encode " "a.wav b.flac sub" exact
check "g722 encode a.wav " "c.g722 d.pcap sub" exact
check "g722 roundtrip --report " "sub" exact
check "g722 encode -o " "sub" exact
((fails == 0)) && echo "completion test passed"
exit $((fails > 0))
