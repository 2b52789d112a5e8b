#!/bin/bash
# quillmoor's command line: --version, --help and a wrong argument, each with its exit code
# and output. Usage: command_line_test.sh PROGRAM VERSION
set -u
program=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
failures=0

# arguments | exit code | the whole of standard output ("*" = anything) | a line standard error holds
cases=(
  "--version|0|quillmoor $version|"
  "--simulate --version|0|quillmoor $version|"
  "--help|0|*|"
  "--simulate --frobnicate|2||quillmoor: unknown argument \"--frobnicate\""
)

for entry in "${cases[@]}"; do
  IFS='|' read -r arguments want_code want_out want_err <<<"$entry"
  # shellcheck disable=SC2086  # the arguments are words on purpose
  "$program" $arguments >"$work/out" 2>"$work/err"
  code=$?
  out=$(cat "$work/out")
  if [ "$code" != "$want_code" ]; then
    echo "FAIL: quillmoor $arguments ended with $code, expected $want_code"; failures=$((failures + 1))
  fi
  if [ "$want_out" != "*" ] && [ "$out" != "$want_out" ]; then
    echo "FAIL: quillmoor $arguments printed \"$out\", expected \"$want_out\""; failures=$((failures + 1))
  fi
  if [ -n "$want_err" ] && ! grep -qF -- "$want_err" "$work/err"; then
    echo "FAIL: quillmoor $arguments: standard error lacks \"$want_err\":"; cat "$work/err"
    failures=$((failures + 1))
  fi
done

# The help names every option the program takes.
"$program" --help >"$work/help"
for option in --simulate --version --help; do
  grep -qF -- "$option" "$work/help" || { echo "FAIL: --help does not name $option"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] && echo "command line: all cases pass"
exit $((failures > 0))
