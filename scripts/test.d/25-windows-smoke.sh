#!/usr/bin/env bash
# The Windows program itself: what both builds import, the Win32 host's tests on a display, and
# smoke runs of the real Quillmoor.exe (x86_64 and x86) under wine on a virtual desktop in Xvfb,
# checked from the lines the program writes, with a screenshot of each.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/lib/wine.sh
qm_wine_setup "$root/build"

for tool in wine wineserver winepath Xvfb import x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (Debian packages wine, wine64, xvfb, imagemagick, binutils-mingw-w64)" >&2
    exit 1
  fi
done

fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target Quillmoor ui_win32_tests ads_win32_tests
cmake --preset mingw-i686 >/dev/null
cmake --build --preset mingw-i686 -j "$(nproc)" --target Quillmoor ui_win32_tests ads_win32_tests

# ---- 1. Imports: Windows system DLLs and libads.dll, nothing else; libads_show bound by name.
system_dlls='^(kernel32|user32|gdi32|advapi32|bcrypt|shell32|comctl32|ole32|oleaut32|ws2_32|msvcrt)\.dll$'
check_imports() {
  local objdump=$1 exe=$2 dll names
  [ -f "$exe" ] || fail "$exe was not built"
  names=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$exe imports: $(echo $names)"
  while read -r dll; do
    [ -n "$dll" ] || continue
    dll=$(echo "$dll" | tr 'A-Z' 'a-z')
    if [ "$dll" != libads.dll ] && ! [[ $dll =~ $system_dlls ]]; then
      fail "$exe imports $dll"
    fi
  done <<< "$names"
  grep -qi '^libads.dll$' <<< "$names" || fail "$exe does not import libads.dll at load time"
  # The import of libads.dll names the undecorated function the library exports.
  # (No grep -q after a pipe: its early exit would fail the pipe under pipefail.)
  local imported exported
  imported=$("$objdump" -p "$exe" | awk '/DLL Name: libads.dll/{on=1; next} /DLL Name:/{on=0} on')
  grep -Eq '[[:space:]]libads_show$' <<< "$imported" || fail "$exe does not import libads_show by name"
  exported=$("$objdump" -p "$(dirname "$exe")/libads.dll")
  grep -Eq '\][[:space:]]+libads_show$' <<< "$exported" ||
    fail "libads.dll next to $exe does not export libads_show"
}
check_imports x86_64-w64-mingw32-objdump build/mingw/src/app/Quillmoor.exe
check_imports i686-w64-mingw32-objdump build/mingw-i686/src/app/Quillmoor.exe

# ---- 2. A wine prefix of this stage's own, with a virtual desktop for every program.
export WINEPREFIX="$root/build/wine-gui-prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# A crash must not open the debugger's dialog (it waits forever); no Mono/Gecko prompts.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export XDG_RUNTIME_DIR="$root/build/wine-gui-runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "${HOME:-}" ] || [ ! -w "${HOME}" ]; then
  export HOME="$root/build/wine-home"
  mkdir -p "$HOME"
fi

# Xvfb on the first free display number.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  timeout 60 wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do
  [ -e "/tmp/.X11-unix/X${display}" ] && break
  sleep 0.1
done
[ -e "/tmp/.X11-unix/X${display}" ] || fail "Xvfb did not start on :$display"
export DISPLAY=":$display"

# The title bar's glyphs come from wine's marlett font, which a fresh prefix lacks.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
if [ -f /usr/share/wine/fonts/marlett.ttf ]; then
  cp -f /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
else
  echo "warning: /usr/share/wine/fonts/marlett.ttf is missing (package fonts-wine)" >&2
fi
# The server and wine's helper processes first, detached from every pipe of ours: started by
# a test instead, they would inherit ctest's pipes and hang it.
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f \
  </dev/null >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f \
  </dev/null >/dev/null 2>&1

# ---- 3. The Win32 host's tests (they open windows, so they run here and not headless).
timeout 600 ctest --preset mingw-display
[ "$QM_WINE32" = 1 ] && timeout 600 ctest --preset mingw-i686-display

# ---- 4. Smoke runs of the program.
policy_key='HKLM\SOFTWARE\Policies\Microsoft\Windows\Network Connections'
set_policy() {
  if [ "$1" = none ]; then
    timeout 60 wine reg delete "$policy_key" /v NC_ShowSharedAccessUI /f </dev/null >/dev/null 2>&1 || true
  else
    timeout 60 wine reg add "$policy_key" /v NC_ShowSharedAccessUI /t REG_DWORD /d "$1" /f \
      </dev/null >/dev/null 2>&1 || fail "cannot set the sharing policy"
  fi
}

# The notification area options as the settings box stores them: all three on, or none stored.
settings_key='HKCU\Software\Brakenfield\Quillmoor\Settings'
set_tray_options() {
  if [ "$1" = none ]; then
    timeout 60 wine reg delete "$settings_key" /f </dev/null >/dev/null 2>&1 || true
  else
    local value
    for value in TrayIcon CloseToTray NotifyDevices; do
      timeout 60 wine reg add "$settings_key" /v "$value" /t REG_DWORD /d 1 /f \
        </dev/null >/dev/null 2>&1 || fail "cannot store the option $value"
    done
  fi
}

# smoke NAME [ARGUMENT...]: runs the program of $build (a build folder) until it reports its
# window, takes a screenshot, lets it close.
smoke() {
  local name=$1 folder="$root/build/smoke/$1" log winfolder
  shift
  rm -rf "$folder"
  mkdir -p "$folder"
  log="$folder/debug.log"
  winfolder=$(timeout 60 winepath -w "$folder" 2>/dev/null)
  (
    cd "$build/src/app"
    timeout 120 wine explorer "/desktop=quillmoor-$name,1024x768" Quillmoor.exe "$@" \
      --smoke-test "$winfolder" </dev/null >"$folder/wine.out" 2>&1
    echo $? >"$folder/wine.rc"
  ) &
  local runner=$!
  for _ in $(seq 1 240); do
    grep -q '^smoke: ready$' "$log" 2>/dev/null && break
    [ -e "$folder/wine.rc" ] && break
    sleep 0.25
  done
  grep -q '^smoke: ready$' "$log" 2>/dev/null || {
    cat "$log" "$folder/wine.out" >&2 2>/dev/null || true
    fail "$name: the window did not report itself"
  }
  import -window root "$folder/screen.png"
  touch "$folder/close"
  wait "$runner"
  [ "$(cat "$folder/wine.rc")" = 0 ] || { cat "$log" >&2; fail "$name: the program did not end in time"; }
  echo "---- $name: $(grep -c . "$log") lines; screenshot $folder/screen.png"
  grep -v '^smoke: control ' "$log"
}

# expect NAME PATTERN...: every pattern (an extended regex) matches a whole line of the log.
expect() {
  local name=$1 pattern
  shift
  for pattern in "$@"; do
    grep -Eq "^(${pattern})$" "$root/build/smoke/$name/debug.log" ||
      fail "$name: no line matches: $pattern"
  done
}
refuse() {
  local name=$1 pattern
  shift
  for pattern in "$@"; do
    if grep -Eq "$pattern" "$root/build/smoke/$name/debug.log"; then
      fail "$name: unexpected line: $pattern"
    fi
  done
}

# Every control of the main window, with its class, visibility and place.
controls_of_template() {
  local name=$1 enabled_share=${2:-1} caption=${3:-Quillmoor}
  expect "$name" "smoke: window visible=1 caption=$caption" 'smoke: controls=22 template=22'
  local id class visible
  while read -r id class visible; do
    expect "$name" "smoke: control id=$id class=$class visible=$visible enabled=[01] at=[0-9,-]+ place=ok class=ok"
  done <<'LIST'
1000 Edit 1
1001 Edit 1
1002 SysLink 1
1003 SysLink 0
1004 ComboBox 1
1005 Button 0
1006 Edit 1
1007 msctls_updown32 1
1011 Static 1
1008 Button 1
1009 Button 1
1010 SysListView32 1
1012 Static 0
1013 Button 0
1014 SysLink 1
1015 SysLink 1
LIST
  [ "$(grep -Ec '^smoke: control id=-1 class=Static visible=1 .* place=ok class=ok$' \
      "$root/build/smoke/$name/debug.log")" = 6 ] || fail "$name: the six labels are not all there"
  expect "$name" "smoke: control id=1004 class=ComboBox visible=1 enabled=$enabled_share .*"
}

closed_cleanly() {
  expect "$1" 'smoke: window still open visible=1' \
    'smoke: closing prompt shown title=Quillmoor' 'smoke: pressing Close Quillmoor' \
    'smoke: dialog ended result=2' 'smoke: exit'
  refuse "$1" 'no closing prompt|no close signal'
  if grep -q 'Unhandled' "$root/build/smoke/$1/wine.out"; then
    fail "$1: the program crashed"
  fi
}

# smoke_runs SUFFIX: the three runs of one build ($build); their folders end in SUFFIX.
smoke_runs() {
  local x=$1
  # As wine is: administrator, no policy; the sharing manager cannot be made (no netshell.dll),
  # and the hosted network is tried all the same (wine lacks it too). Wine registers no Mobile
  # Hotspot either: one line says so and the hosted network's path stays.
  set_policy none
  smoke "as-installed$x"
  expect "as-installed$x" \
    "\\[[0-9/]+:[ 0-9:]+\\] Windows' Mobile Hotspot is not available \\(Error code [0-9a-f]{8}\\): using the hosted network\\." \
    '\[[0-9/]+:[ 0-9:]+\] Failed to initialize ICS manager\.' \
    '\[[0-9/]+:[ 0-9:]+\] Failed to initialize WiFi manager\.'
  refuse "as-installed$x" 'Successfully initialized'
  expect "as-installed$x" 'smoke: tray icon shown=0'
  controls_of_template "as-installed$x" 1
  closed_cleanly "as-installed$x"

  # Sharing forbidden by policy: the message box, then the hosted network, which wine lacks.
  set_policy 0
  smoke "policy-forbids$x"
  set_policy none
  expect "policy-forbids$x" \
    'smoke: message box caption=Error text=ICS is disabled by domain administrator, user will not have access to ICS controls\.' \
    '\[[0-9/]+:[ 0-9:]+\] Failed to initialize WiFi manager\.'
  refuse "policy-forbids$x" 'ICS manager|Successfully initialized'
  controls_of_template "policy-forbids$x" 0
  closed_cleanly "policy-forbids$x"

  # The simulated PC: both managers start, so the window fills its lists.
  smoke "simulated$x" --simulate
  expect "simulated$x" '\[[0-9/]+:[ 0-9:]+\] Successfully initialized ICS manager\.' \
    '\[[0-9/]+:[ 0-9:]+\] Successfully initialized WiFi manager\.'
  refuse "simulated$x" 'Failed to initialize|message box'
  controls_of_template "simulated$x" 1 'Quillmoor \(simulated\)'
  closed_cleanly "simulated$x"

  # The notification area icon with its three options on: Shell_NotifyIconW adds it, it comes
  # back when the taskbar is made anew, a balloon shows, closing hides the window, the icon's
  # menu shows it again and at the end quits through the closing prompt.
  set_tray_options 1
  smoke "tray$x" --simulate
  set_tray_options none
  expect "tray$x" 'smoke: tray icon shown=1' 'smoke: tray icon taken away present=0' \
    'smoke: tray icon after the new taskbar present=1 shown=1' 'smoke: tray balloon shown=1' \
    'smoke: closed to the notification area visible=0' \
    "smoke: shown from the icon's menu visible=1" "smoke: choosing Quit from the icon's menu"
  refuse "tray$x" 'Failed to initialize|message box'
  closed_cleanly "tray$x"
}

build="$root/build/mingw"
smoke_runs ""
if [ "$QM_WINE32" = 1 ]; then
  build="$root/build/mingw-i686"
  smoke_runs "-x86"
fi

echo "Windows program: imports, host tests and smoke runs passed"
