#!/bin/sh
# systemd's own rating of the built quillmoord.service: an exposure of 4.5 or lower, and no key
# it does not know (a misspelt option would silently drop a protection).
# Usage: unit_exposure_test.sh UNIT-FILE. Exit 77 (skipped) where systemd-analyze cannot rate a
# unit file offline (systemd before 250, or none).
unit=$1
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "skipped: no systemd-analyze"
    exit 77
fi
if ! systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
    echo "skipped: this systemd-analyze cannot rate a unit file offline (--offline)"
    exit 77
fi
out=$(systemd-analyze security --offline=true --threshold=45 "$unit" 2>&1)
rc=$?
echo "$out" | grep 'Overall exposure level'
if echo "$out" | grep -Ei 'unknown (key|section)|ignoring'; then
    echo "FAIL: systemd ignores part of $unit"
    exit 1
fi
if [ $rc -ne 0 ]; then
    echo "$out"
    echo "FAIL: the exposure is above 4.5"
    exit 1
fi
