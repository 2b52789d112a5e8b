#!/bin/bash
# The bash completion of quillmoorctl, against a stand-in quillmoorctl that prints what the
# service would list. Usage: completion_test.sh COMPLETION_FILE
set -u
completion=$1
[ -r /usr/share/bash-completion/bash_completion ] || { echo "bash-completion is not installed"; exit 77; }
. /usr/share/bash-completion/bash_completion
. "$completion"

quillmoorctl() {
    case "$*" in
        "--json connections") printf '[{"id":"eth0","name":"eth0"},{"id":"wg0","name":"wg0"},{"id":"auto:any","name":"Automatic (the connection the system uses)"}]\n' ;;
        "--json clients") printf '[\n  {"mac": "aa:bb:cc:dd:ee:01", "name": "phone"}\n]\n' ;;
        "blocked") printf 'aa:bb:cc:dd:ee:02\naa:bb:cc:dd:ee:03\n' ;;
        *) return 1 ;;
    esac
}

failures=0
# Completes the words given (the last one being completed) and compares the sorted answers.
check() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quillmoorctl quillmoorctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '${COMP_WORDS[*]}': expected '$expected', got '$got'"
        failures=$((failures + 1))
    fi
}

check "start status stop" quillmoorctl st
check "--json" quillmoorctl --js
check "clients connections" quillmoorctl --json c
check "--key-file --max-clients --name --share-from" quillmoorctl start --
check "auto eth0 none vpn wg0" quillmoorctl start --share-from ""
check "wg0" quillmoorctl start --name Home --share-from w
check "aa:bb:cc:dd:ee:02 aa:bb:cc:dd:ee:03" quillmoorctl unblock ""
check "aa:bb:cc:dd:ee:01" quillmoorctl block aa
check "20 40 80 widest" quillmoorctl width ""
check "--light-background --png" quillmoorctl qr --
exit $((failures > 0))
