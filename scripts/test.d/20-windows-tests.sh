#!/usr/bin/env bash
# The Windows builds' unit tests (x86_64 and x86), run under wine in a private prefix inside
# build/: a 64-bit prefix, which runs the 32-bit programs through wine32.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null; then
  echo "wine is not installed (Debian packages wine and wine64): cannot run the Windows tests" >&2
  exit 1
fi
. scripts/lib/wine.sh
qm_wine_setup "$PWD/build"
presets=(mingw)
[ "$QM_WINE32" = 1 ] && presets+=(mingw-i686)

for preset in mingw mingw-i686; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done

export WINEPREFIX="$PWD/build/wine-prefix"
# wineserver -p needs the prefix's directory to exist already (a fresh clone has none).
mkdir -p "$WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG=-all
# A crash must not open the debugger's dialog (it waits forever); no Mono/Gecko prompts.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export XDG_RUNTIME_DIR="$PWD/build/wine-runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "${HOME:-}" ] || [ ! -w "${HOME}" ]; then
  export HOME="$PWD/build/wine-home"
  mkdir -p "$HOME"
fi
# The unit tests open no windows.
unset DISPLAY WAYLAND_DISPLAY

stop_server() { timeout 60 wineserver -k >/dev/null 2>&1 || true; }
trap stop_server EXIT

# Start the server and wine's helper processes first, detached from every pipe of ours:
# started by the first test instead, they would inherit ctest's pipes and hang it.
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1

for preset in "${presets[@]}"; do
  echo "---- $preset"
  timeout 1800 ctest --preset "$preset" -j "$(nproc)"
done
