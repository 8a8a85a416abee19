#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Writes the man page g722(1) to stdout from the tool's own help: the top-level --help and
# every command's --help, options as tagged paragraphs, usage and examples as they are.
#   scripts/manpage.sh G722 > cli/g722.1
#   scripts/manpage.sh --check G722 cli/g722.1   (fails, with the difference, when they differ)
set -euo pipefail
if [[ ${1:-} == --check ]]; then
    if ! diff -u "$3" <("$0" "$2"); then
        echo "$3 differs from the tool's help: run scripts/manpage.sh $2 > $3" >&2
        exit 1
    fi
    exit 0
fi
g722=$1
export LC_ALL=C COLUMNS=80

version=$("$g722" --version | head -1 | awk '{print $2}')
top=$("$g722" --help)
commands=$(printf '%s\n' "$top" | awk '/^Subcommands:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [a-z]/ {print $1}')

# Help text to roff. $1: the heading level of the help's own sections (SH or SS); $2: 1 for the
# top-level help (its usage is the SYNOPSIS, its description the DESCRIPTION).
to_roff() {
    awk -v level="$1" -v top="$2" '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function line(s) { s = esc(s); if (s ~ /^[.\047]/) s = "\\&" s; out(s) }
    function flush() { if (desc != "") line(desc); desc = "" }
    function trim(s) { sub(/^ +/, "", s); sub(/ +$/, "", s); return s }
    # The top-level description is held until after the SYNOPSIS.
    function out(s) { if (top && section == "description") held[n++] = s; else print s }
    BEGIN { section = "description" }
    /^Usage: / {
        flush(); section = "usage"
        print (top ? ".SH SYNOPSIS" : "." level " Usage"); print ".nf"
        line(trim(substr($0, 8))); next
    }
    section == "usage" && /^       / { line(trim($0)); next }
    section == "usage" {
        print ".fi"; section = ""
        if (top) { print ".SH DESCRIPTION"; for (k = 0; k < n; k++) print held[k] }
    }
    /^[A-Z][A-Za-z ]*:$/ {
        flush(); if (verbatim) print ".fi"; verbatim = 0
        name = substr($0, 1, length($0) - 1)
        section = name
        if (top && name == "Subcommands") name = "COMMANDS"
        else if (top) name = toupper(name)
        print "." level " " (name ~ / / ? "\"" name "\"" : name)
        if (section != "Options" && section != "Positionals" && section != "Subcommands") {
            print ".nf"; verbatim = 1
        }
        next
    }
    verbatim { if ($0 != "") line(substr($0, 3)); next }
    section == "Options" || section == "Positionals" || section == "Subcommands" {
        if ($0 ~ /^  [^ ]/) {
            flush()
            rest = substr($0, 3); i = index(rest, "  ")
            opt = i ? substr(rest, 1, i - 1) : rest
            desc = i ? trim(substr(rest, i)) : ""
            print ".TP"; print "\\fB" esc(opt) "\\fR"
        } else if ($0 ~ /^  +[^ ]/) {
            desc = desc (desc == "" ? "" : " ") trim($0)
        } else if ($0 != "") {
            flush(); print ".PP"; desc = $0
        }
        next
    }
    $0 == "" { flush(); next }
    { desc = desc (desc == "" ? "" : " ") trim($0) }
    END { flush(); if (verbatim) print ".fi" }'
}

cat <<EOF
.\\" SPDX-License-Identifier: Apache-2.0
.\\" Made by scripts/manpage.sh from the tool's --help; edit the help, then run it again.
.TH G722 1 "" "g722 $version" "User Commands"
.SH NAME
g722 \\- G.722 wideband speech codec with packet\\-loss concealment
EOF
printf '%s\n' "$top" | to_roff SH 1
for c in $commands; do
    echo ".SH \"COMMAND: ${c^^}\""
    "$g722" "$c" --help | to_roff SS 0
done
cat <<EOF
.SH VERSION
.nf
EOF
"$g722" --version | sed -e 's/\\/\\e/g' -e 's/-/\\-/g'
cat <<EOF
.fi
.SH "SEE ALSO"
\\fBaplay\\fR(1), \\fBsox\\fR(1), \\fBgst\\-launch\\-1.0\\fR(1)
EOF
