# SPDX-License-Identifier: Apache-2.0
# bash completion for g722: commands, each command's options (read from the tool's own --help,
# so they follow the installed tool), option values and file kinds.

_g722_audio='wav|WAV|flac|FLAC|ogg|oga|opus|aif|aiff|au|snd|caf|w64|rf64|mp3|raw|pcm'

# Options of the tool (no argument) or of a command, one per line as "NAME ARG" (ARG empty
# when the option takes no value), from the help's option lines ("  -o,--output-dir DIR  ...").
_g722_options() {
    local tool=$1 cmd=$2 line usage names arg name
    LC_ALL=C "$tool" $cmd --help 2>/dev/null | while IFS= read -r line; do
        [[ $line == '  -'* ]] || continue
        usage=${line#  }
        usage=${usage%%  *}
        names=${usage%% *}
        arg=
        [[ $usage == *' '* ]] && arg=${usage#* }
        for name in ${names//,/ }; do
            printf '%s %s\n' "$name" "$arg"
        done
    done
}

_g722() {
    local cur prev words cword
    _init_completion || return
    local tool=${words[0]} cmd= i
    local commands
    commands=$(LC_ALL=C "$tool" --help 2>/dev/null |
        awk '/^Subcommands:/ {on = 1; next} /^[^ ]/ {on = 0} on && /^  [a-z]/ {print $1}')
    for ((i = 1; i < cword; i++)); do
        if [[ " ${commands//$'\n'/ } " == *" ${words[i]} "* ]]; then
            cmd=${words[i]}
            break
        fi
    done

    case $prev in
        --mode) COMPREPLY=($(compgen -W '64 56 48' -- "$cur")); return ;;
        --loss)
            if [[ $cur == pattern:* ]]; then
                local IFS=$'\n'
                COMPREPLY=($(compgen -f -P pattern: -- "${cur#pattern:}"))
            else
                COMPREPLY=($(compgen -W 'random: burst: every: pattern:' -- "$cur"))
            fi
            compopt -o nospace 2>/dev/null
            return ;;
        --jitter-buffer) COMPREPLY=($(compgen -W 'adaptive 20 40 60 80' -- "$cur")); return ;;
        --clock-rate) COMPREPLY=($(compgen -W '8000 16000' -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W 'wav flac ogg aiff au caf w64 mp3 raw' -- "$cur")); return ;;
        -o | --output-dir | --out | --plots) _filedir -d; return ;;
        --report) _filedir html; return ;;
        --json) _filedir json; return ;;
    esac
    # Another option that takes a value (a number, an SSRC): nothing to offer.
    local options
    options=$(_g722_options "$tool" "$cmd")
    if [[ $prev == -* ]] && grep -q "^$prev [^ ]" <<<"$options"; then
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$options")" -- "$cur"))
        return
    fi
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
    fi

    # The position among the command's files: words that are neither options nor their values.
    local position=0 word
    for ((i = i + 1; i < cword; i++)); do
        word=${words[i]}
        if [[ $word == -* ]]; then
            grep -q "^$word [^ ]" <<<"$options" && ((i++))
        else
            ((position++))
        fi
    done
    case $cmd in
        streams | calls) _filedir 'pcap|pcapng' ;;
        encode) ((position == 0)) && _filedir "$_g722_audio" || _filedir 'g722|pcap' ;;
        decode) ((position == 0)) && _filedir 'g722|pcap|pcapng' || _filedir "$_g722_audio" ;;
        roundtrip) _filedir "$_g722_audio" ;;
        *) ;;
    esac
}
complete -F _g722 g722
