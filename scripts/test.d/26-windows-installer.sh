#!/usr/bin/env bash
# The Windows installers under wine, in a fresh prefix of this stage's own: each installs
# silently (/S) into Program Files of its architecture with a Start menu entry and an entry in
# the list of installed programs, the installed Quillmoor.exe passes a smoke run from there (its
# Help link finds help.html next to it), and the uninstaller (/S) removes everything the
# installer made. The x86 installer needs 32-bit wine (wine32); without it only x64 is tried.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/lib/wine.sh
qm_wine_setup "$root/build"

for tool in wine wineserver winepath Xvfb makensis cmp; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages wine, wine64, xvfb, nsis)" >&2; exit 1; }
done
fail() { echo "FAILED: $*" >&2; exit 1; }

mapfile -t installers < <(scripts/package windows)
version=$(sed -n 's/^#define QM_VERSION "\(.*\)"$/\1/p' build/mingw/generated/qm/version.h)
setup_x64=build/mingw/packages/quillmoor-$version-x64-setup.exe
setup_x86=build/mingw-i686/packages/quillmoor-$version-x86-setup.exe
for setup in "$setup_x64" "$setup_x86"; do
  printf '%s\n' "${installers[@]}" | grep -qx "$setup" || fail "$setup was not made"
done

# ---- A fresh prefix (so that what the installer adds can be told apart), a display for the
# smoke runs, and the server started before anything reads our pipes.
export WINEPREFIX="$root/build/wine-installer-prefix"
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
export WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
export XDG_RUNTIME_DIR="$root/build/wine-installer-runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "${HOME:-}" ] || [ ! -w "${HOME}" ]; then
  export HOME="$root/build/wine-home"
  mkdir -p "$HOME"
fi
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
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
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wine cmd /c exit </dev/null >/dev/null 2>&1

drive_c="$WINEPREFIX/drive_c"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmoor'
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmoor.lnk"

# Files and folders of the prefix outside Windows' own folder and the temporary folders.
snapshot() {
  (cd "$drive_c" && find . -mindepth 1 -path ./windows -prune -o -path '*/Temp' -prune -o -print) | sort
}
# reg_value VIEW NAME: a value of our uninstall entry in the 32- or 64-bit registry view.
reg_value() {
  timeout 60 wine reg query "$uninstall_key" /v "$2" "/reg:$1" </dev/null 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
reg_exists() {
  timeout 60 wine reg query "$uninstall_key" "/reg:$1" </dev/null >/dev/null 2>&1
}

# wait_uninstalled FOLDER VIEW: until the uninstaller's copy has removed the folder, the Start
# menu entry and, last, the uninstall entry (at most a minute).
wait_uninstalled() {
  local _
  for _ in $(seq 1 120); do
    if [ ! -e "$1" ] && [ ! -e "$shortcut" ] && ! reg_exists "$2"; then
      return 0
    fi
    sleep 0.5
  done
  return 0  # what is left is reported by the checks that follow
}

# smoke NAME EXE: runs an installed program on the simulated PC until it reports its window,
# clicks Help, and lets it close.
smoke() {
  local name=$1 exe=$2 folder="$root/build/smoke/installed-$1" winfolder
  rm -rf "$folder"
  mkdir -p "$folder"
  winfolder=$(timeout 60 winepath -w "$folder" 2>/dev/null)
  (
    timeout 120 wine explorer "/desktop=installed-$name,1024x768" "$exe" --simulate \
      --smoke-test "$winfolder" </dev/null >"$folder/wine.out" 2>&1
    echo $? >"$folder/wine.rc"
  ) &
  local runner=$!
  for _ in $(seq 1 240); do
    grep -q '^smoke: ready$' "$folder/debug.log" 2>/dev/null && break
    [ -e "$folder/wine.rc" ] && break
    sleep 0.25
  done
  grep -q '^smoke: ready$' "$folder/debug.log" 2>/dev/null ||
    { cat "$folder/debug.log" "$folder/wine.out" >&2 2>/dev/null || true; fail "$name: the window did not report itself"; }
  touch "$folder/close"
  wait "$runner"
  [ "$(cat "$folder/wine.rc")" = 0 ] || { cat "$folder/debug.log" >&2; fail "$name: the program did not end in time"; }
  grep -E '^smoke: (window visible|open|exit)' "$folder/debug.log"
}

# check_architecture ARCH SETUP BUILD PROGRAMS_FOLDER REG_VIEW
check_architecture() {
  local arch=$1 setup=$2 build=$3 folder=$4 view=$5
  local install_dir="$drive_c/$folder/Quillmoor" win_dir="C:\\$(tr / '\\' <<<"$folder")\\Quillmoor"
  echo "---- $arch: $setup"
  local before after_install after_uninstall created
  before=$(snapshot)
  reg_exists "$view" && fail "$arch: an uninstall entry exists before installing"

  timeout 300 wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "$arch: the silent install failed ($?)"
  after_install=$(snapshot)
  created=$(comm -13 <(echo "$before") <(echo "$after_install"))
  echo "$arch: the installer made:"
  sed 's/^/  /' <<<"$created"
  local expected
  expected=$(printf '%s\n' "./$folder/Quillmoor" "./$folder/Quillmoor/Quillmoor.exe" \
    "./$folder/Quillmoor/libads.dll" "./$folder/Quillmoor/help.html" \
    "./$folder/Quillmoor/Uninstall.exe" "./ProgramData/Microsoft/Windows/Start Menu/Programs/Quillmoor.lnk")
  local path
  while IFS= read -r path; do
    grep -qxF "$path" <<<"$created" || fail "$arch: the installer did not make $path"
  done <<<"$expected"
  cmp -s "$install_dir/Quillmoor.exe" "$build/src/app/Quillmoor.exe" || fail "$arch: Quillmoor.exe differs from the build"
  cmp -s "$install_dir/libads.dll" "$build/src/ads/libads.dll" || fail "$arch: libads.dll differs from the build"
  cmp -s "$install_dir/help.html" src/res/help.html || fail "$arch: help.html differs from the source"
  [ -f "$shortcut" ] || fail "$arch: no Start menu entry"

  # The entry in the list of installed programs, in this architecture's registry view.
  [ "$(reg_value "$view" DisplayName)" = Quillmoor ] || fail "$arch: DisplayName"
  [ "$(reg_value "$view" DisplayVersion)" = "$version" ] || fail "$arch: DisplayVersion"
  [ "$(reg_value "$view" Publisher)" = Brakenfield ] || fail "$arch: Publisher"
  [ "$(reg_value "$view" InstallLocation)" = "$win_dir" ] ||
    fail "$arch: InstallLocation is \"$(reg_value "$view" InstallLocation)\", not $win_dir"
  [ "$(reg_value "$view" UninstallString)" = "\"$win_dir\\Uninstall.exe\"" ] || fail "$arch: UninstallString"
  [ "$(reg_value "$view" QuietUninstallString)" = "\"$win_dir\\Uninstall.exe\" /S" ] ||
    fail "$arch: QuietUninstallString"

  # The installed program from its installed place: the Help link finds help.html beside it.
  local log="$root/build/smoke/installed-$arch/debug.log"
  smoke "$arch" "$win_dir\\Quillmoor.exe"
  grep -qxF "smoke: open target=$win_dir\\help.html file=found" "$log" ||
    fail "$arch: the Help link did not find help.html next to the installed program"
  grep -qx 'smoke: exit' "$log" || fail "$arch: the installed program did not end cleanly"

  # The uninstaller copies itself to the temporary folder, starts that copy and returns at once:
  # wait until the copy has done its work.
  timeout 60 wine "$win_dir\\Uninstall.exe" /S </dev/null >/dev/null 2>&1 ||
    fail "$arch: the silent uninstall failed to start ($?)"
  wait_uninstalled "$install_dir" "$view"
  after_uninstall=$(snapshot)
  local left
  left=$(comm -12 <(echo "$created") <(echo "$after_uninstall"))
  [ -z "$left" ] || fail "$arch: the uninstaller left $left"
  reg_exists "$view" && fail "$arch: the uninstall entry is still there"
  echo "$arch: installed, ran from $win_dir, uninstalled without a trace"
}

check_architecture x64 "$setup_x64" build/mingw "Program Files" 64

if [ "$QM_WINE32" = 1 ]; then
  # One Quillmoor per machine: with the x64 one installed, the x86 installer refuses.
  timeout 300 wine "$setup_x64" /S </dev/null >/dev/null 2>&1 || fail "x64: reinstall failed"
  set +e
  timeout 300 wine "$setup_x86" /S </dev/null >/dev/null 2>&1
  code=$?
  set -e
  [ "$code" = 3 ] || fail "x86: installing next to the x64 copy ended with $code, not 3"
  [ ! -e "$drive_c/Program Files (x86)/Quillmoor" ] || fail "x86: installed next to the x64 copy"
  timeout 60 wine 'C:\Program Files\Quillmoor\Uninstall.exe' /S </dev/null >/dev/null 2>&1
  wait_uninstalled "$drive_c/Program Files/Quillmoor" 64
  echo "x86: refused while the x64 copy is installed"
  check_architecture x86 "$setup_x86" build/mingw-i686 "Program Files (x86)" 32
else
  echo "32-bit wine does not run here: the x86 installer is built but not tried"
fi
echo "Windows installers: installed, run and uninstalled"
