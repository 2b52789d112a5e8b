#!/usr/bin/env bash
# The Debian packages, the service's (quillmoor) and the window's (quillmoor-gui): built with
# CPack, checked with lintian and appstreamcli, the service's checked for anything graphical,
# installed into a throw-away root (the service alone first, as on a headless machine), their
# programs run from there, then removed and purged, with every file checked at each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$PWD

for tool in cpack dpkg dpkg-deb dpkg-parsechangelog dpkg-shlibdeps lintian appstreamcli readelf \
  objdump ldd apt-cache; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages dpkg-dev, lintian, appstream, binutils, apt)" >&2; exit 1; }
done

fail() { echo "FAILED: $*" >&2; exit 1; }

packages=$(scripts/package deb)
service_deb=$(grep '/quillmoor_[^/]*\.deb$' <<<"$packages" || true)
window_deb=$(grep '/quillmoor-gui_[^/]*\.deb$' <<<"$packages" || true)
[ -f "$service_deb" ] || fail "no service package was made: $packages"
[ -f "$window_deb" ] || fail "no window package was made: $packages"
echo "packages: $service_deb $window_deb"

# ---- 1. One version everywhere: the packages, the changelog and the programs.
version=$(dpkg-deb -f "$service_deb" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/linux/changelog -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "the package is $version, the newest changelog entry $changelog_version (add an entry)"
[ "$(dpkg-deb -f "$window_deb" Version)" = "$version" ] ||
  fail "the window's package is $(dpkg-deb -f "$window_deb" Version), the service's $version"
program_version=$(build/default/src/app/quillmoor --version)
[ "$program_version" = "quillmoor $version" ] ||
  fail "quillmoor --version says \"$program_version\", the package is $version"

# ---- 2. The dependencies each needs by name; the libraries come from dpkg-shlibdeps. The
# window needs the service of its own version.
needs() {
  local deb=$1 depends
  shift
  depends=$(dpkg-deb -f "$deb" Depends)
  for needed in "$@"; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "$(basename "$deb"): Depends lacks $needed: $depends"
  done
}
needs "$service_deb" hostapd dnsmasq-base nftables polkitd dbus libc6
needs "$window_deb" libqt6widgets6 libc6 "quillmoor \\(= $version\\)"

# ---- 3. Nothing graphical in the service's package: no program or library of it needs Qt (its
# ELF files' NEEDED entries, and the libraries ldd finds), and nothing in its dependencies, all
# the way down as this machine's package lists know them, is a GUI library.
work=$(mktemp -d "$root_dir/build/deb-check.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
gui='(^|[^a-z])(libqt|qt6|libx11|libxcb|libwayland|libgl1|libegl|libopengl|libgtk|libfontconfig|libfreetype)'
dpkg-deb -x "$service_deb" "$work/service"
elf_files=0
while read -r file; do
  head -c 4 "$file" | grep -q 'ELF' || continue
  elf_files=$((elf_files + 1))
  needed=$(objdump -p "$file" | sed -n 's/^ *NEEDED *//p')
  ! grep -Eiq "$gui" <<<"$needed" || fail "${file#"$work/service"} needs: $(grep -Ei "$gui" <<<"$needed")"
  loaded=$(ldd "$file" 2>&1 || true)
  ! grep -Eiq "$gui" <<<"$loaded" || fail "${file#"$work/service"} loads: $(grep -Ei "$gui" <<<"$loaded")"
done < <(find "$work/service" -type f)
[ "$elf_files" -ge 2 ] || fail "the service's package holds $elf_files programs, not quillmoord and quillmoorctl"
service_depends=$(dpkg-deb -f "$service_deb" Depends | sed 's/([^)]*)//g; s/|/,/g; s/,/ /g')
# shellcheck disable=SC2086  # one package name a word
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances $service_depends 2>/dev/null | grep -v '^ ' | sort -u)
[ "$(wc -l <<<"$closure")" -gt 10 ] || fail "apt-cache knows too little of the service's dependencies: $closure"
! grep -Eiq "$gui" <<<"$closure" || fail "the service's package pulls in: $(grep -Ei "$gui" <<<"$closure")"
echo "service package: $elf_files programs and $(wc -l <<<"$closure") packages it depends on, none graphical"

# ---- 4. lintian: no errors; warnings only those the README explains.
explained_warnings=()
for deb in "$service_deb" "$window_deb"; do
  lintian_out=$(lintian --pedantic -I "$deb" 2>&1 | grep -v '^running with root' || true)
  echo "$lintian_out" | sed -n '/^[EW]: /p'
  if grep -q '^E: ' <<<"$lintian_out"; then
    fail "lintian reports errors for $(basename "$deb")"
  fi
  while read -r tag; do
    [ -n "$tag" ] || continue
    printf '%s\n' "${explained_warnings[@]}" | grep -qx "$tag" ||
      fail "lintian warning $tag is neither fixed nor explained in the README"
  done < <(sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' <<<"$lintian_out" | sort -u)
  echo "lintian $(basename "$deb"): $(grep -c '^I: ' <<<"$lintian_out" || true) notes, no errors, no unexplained warnings"
done

# ---- 5. The desktop's metadata.
dpkg-deb -x "$window_deb" "$work/contents"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/"*.metainfo.xml

# The packages go into a throw-away root. Its package database starts as a copy of this machine's,
# so the dependencies are checked against what is installed here (the programs run on this
# machine's libraries); the maintainer scripts run outside it with DPKG_ROOT set.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
touch "$root/var/lib/dpkg/available"
# Their file lists stay empty: the root holds none of their files.
dpkg-query -W -f='${Package} ${Architecture} ${Multi-Arch}\n' |
  awk '{ print ($3 == "same" ? $1 ":" $2 : $1) ".list" }' | (cd "$root/var/lib/dpkg/info" && xargs -r touch --)
# The folders every system has, which no package owns.
skeleton=(/etc /run /usr /var /var/lib)
for folder in "${skeleton[@]}"; do mkdir -p "$root$folder"; done
dpkg_root() {
  local force=script-chrootless
  [ "$(id -u)" -eq 0 ] || force=$force,not-root
  dpkg --root="$root" --log=/dev/null --force-$force "$@"
}
all_there() {  # every file and link the package lists is there
  local missing=0 path
  while read -r path; do
    [ -n "$path" ] && [ "$path" != /. ] || continue
    if [ ! -e "$root$path" ] && [ ! -L "$root$path" ]; then
      echo "missing after install: $path"; missing=1
    fi
  done <<<"$1"
  [ "$missing" -eq 0 ] || fail "files the package lists are missing"
}
has_all() {  # has_all LISTED PATH...: the package lists every PATH
  local listed=$1 path
  shift
  for path in "$@"; do
    grep -qx "$path" <<<"$listed" || fail "the package lacks $path"
  done
}

# ---- 6. The service alone, as on a headless machine: its programs run from the root.
dpkg_root --install "$service_deb"
service_listed=$(dpkg_root --listfiles quillmoor)
conffiles=$(dpkg-deb --ctrl-tarfile "$service_deb" | tar -xO ./conffiles 2>/dev/null || true)
all_there "$service_listed"
has_all "$service_listed" /usr/sbin/quillmoord /usr/bin/quillmoorctl /usr/lib/udev/rules.d/85-quillmoor.rules \
  /usr/share/man/man8/quillmoord.8.gz /usr/share/man/man1/quillmoorctl.1.gz \
  /etc/quillmoor/quillmoord.conf /usr/share/dbus-1/system-services/org.quillmoor.Quillmoor2.service \
  /usr/share/dbus-1/system.d/org.quillmoor.Quillmoor2.conf /usr/lib/systemd/system/quillmoord.service \
  /usr/share/polkit-1/actions/org.quillmoor.policy \
  /usr/share/doc/quillmoor/copyright /usr/share/doc/quillmoor/changelog.gz
window_files='^/usr/bin/quillmoor$|^/usr/libexec/quillmoor|/libads\.so$|/help\.html$|\.desktop$'
! grep -Eq "$window_files" <<<"$service_listed" ||
  fail "the service's package holds the window's files: $(grep -E "$window_files" <<<"$service_listed")"
"$root/usr/bin/quillmoorctl" --help >"$work/ctl-help" || fail "quillmoorctl --help failed"
grep -q 'status' "$work/ctl-help" || fail "quillmoorctl --help does not name its commands"
[ "$("$root/usr/bin/quillmoorctl" --version)" = "quillmoorctl $version" ] ||
  fail "installed quillmoorctl --version: $("$root/usr/bin/quillmoorctl" --version)"
echo "installed: quillmoorctl --help answers"
installed_daemon=$("$root/usr/sbin/quillmoord" --version)
[ "$installed_daemon" = "quillmoord $version" ] || fail "installed quillmoord --version: $installed_daemon"
echo "installed: $installed_daemon"

# ---- 7. The window on top: its files, and the program run from the root on the root's libads.
dpkg_root --install "$window_deb"
window_listed=$(dpkg_root --listfiles quillmoor-gui)
all_there "$window_listed"
required=(
  /usr/bin/quillmoor /usr/libexec/quillmoor/quillmoor /usr/libexec/quillmoor/libads.so
  /usr/libexec/quillmoor/help.html /usr/share/quillmoor/help.html
  /usr/share/applications/quillmoor.desktop /usr/share/metainfo/org.quillmoor.Quillmoor.metainfo.xml
  /usr/share/man/man1/quillmoor.1.gz
  /usr/share/doc/quillmoor-gui/copyright /usr/share/doc/quillmoor-gui/changelog.gz
)
for size in 16 32 48 64 128 256; do
  required+=("/usr/share/icons/hicolor/${size}x${size}/apps/quillmoor.png")
done
has_all "$window_listed" "${required[@]}"
# The help link's file is found next to the program, through the link.
cmp -s "$root/usr/libexec/quillmoor/help.html" src/res/help.html || fail "help.html next to the program is not the help page"
runpath=$(readelf -d "$root/usr/libexec/quillmoor/quillmoor" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "quillmoor's RUNPATH is \"$runpath\", not \$ORIGIN"
# Started through the link in bin/, as a user starts it: libads comes from the package.
LD_DEBUG=libs "$root/usr/bin/quillmoor" --version 2>"$work/ld-trace" >/dev/null
grep -qF "calling init: $root/usr/libexec/quillmoor/libads.so" "$work/ld-trace" ||
  fail "quillmoor does not load libads from the package: $(grep -F libads "$work/ld-trace" | tail -n 3)"
installed_version=$("$root/usr/bin/quillmoor" --version)
[ "$installed_version" = "quillmoor $version" ] || fail "installed quillmoor --version: $installed_version"
echo "installed: $installed_version"
# Installing started nothing: no process runs a program of the root, no unit was enabled.
if pgrep -f "$root/" >/dev/null; then
  fail "installing started a program: $(pgrep -af "$root/")"
fi
if [ -d "$root/etc/systemd/system" ] && find "$root/etc/systemd/system" -name 'quillmoor*' | grep -q .; then
  fail "installing enabled a unit"
fi
# The service cannot go while the window needs it.
if dpkg_root --remove quillmoor >/dev/null 2>&1; then
  fail "the service's package was removed under the window's"
fi

# ---- 8. Remove both: only the configuration files and the stored settings stay.
# What the service writes while it is installed:
mkdir -p "$root/var/lib/quillmoor"
echo 'name=Kitchen' >"$root/var/lib/quillmoor/hostednetwork.conf"
dpkg_root --remove quillmoor-gui quillmoor
left=$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o \( -type f -o -type l \) -print |
  sed 's|^\.||' | sort)
expected_left=$( (printf '%s\n' /var/lib/quillmoor/hostednetwork.conf
  [ -z "$conffiles" ] || printf '%s\n' "$conffiles") | sort)
[ "$left" = "$expected_left" ] ||
  fail "after removal: $(diff <(echo "$expected_left") <(echo "$left") || true)"
echo "removed: left $(wc -l <<<"$left") files (configuration and stored settings)"

# ---- 9. Purge: nothing at all stays.
dpkg_root --purge quillmoor-gui quillmoor
left=$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o -print | sed 's|^\.||' |
  grep -vxF "$(printf '%s\n' "${skeleton[@]}")" || true)
[ -z "$left" ] || fail "after purging, left behind: $left"
for package in quillmoor quillmoor-gui; do
  status=$(dpkg_root --status "$package" 2>/dev/null | sed -n 's/^Status: //p' || true)
  [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] ||
    fail "after purging, $package's status is \"$status\""
done
echo "purged: nothing left"
echo "Debian packages: built, checked, installed, run, removed and purged"
