#!/usr/bin/env bash
# The Debian package: built with CPack, checked with lintian and appstreamcli, installed into a
# throw-away root, its programs run from there, then removed and purged, with every file checked
# at each step.
set -euo pipefail
cd "$(dirname "$0")/../.."
root_dir=$PWD

for tool in cpack dpkg dpkg-deb dpkg-parsechangelog dpkg-shlibdeps lintian appstreamcli readelf; do
  command -v "$tool" >/dev/null ||
    { echo "$tool is missing (Debian packages dpkg-dev, lintian, appstream, binutils)" >&2; exit 1; }
done

fail() { echo "FAILED: $*" >&2; exit 1; }

deb=$(scripts/package deb | tail -n 1)
[ -f "$deb" ] || fail "no package was made"
echo "package: $deb"

# ---- 1. One version everywhere: the package, the changelog and the program.
version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(dpkg-parsechangelog -l packaging/linux/changelog -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "the package is $version, the newest changelog entry $changelog_version (add an entry)"
program_version=$(build/default/src/app/quillmoor --version)
[ "$program_version" = "quillmoor $version" ] ||
  fail "quillmoor --version says \"$program_version\", the package is $version"

# ---- 2. The dependencies the program needs by name; the libraries come from dpkg-shlibdeps.
depends=$(dpkg-deb -f "$deb" Depends)
for needed in hostapd dnsmasq-base nftables polkitd dbus libqt6widgets6 libc6; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

# ---- 3. lintian: no errors; warnings only those the README explains.
explained_warnings=()
lintian_out=$(lintian --pedantic -I "$deb" 2>&1 | grep -v '^running with root' || true)
echo "$lintian_out" | sed -n '/^[EW]: /p'
if grep -q '^E: ' <<<"$lintian_out"; then
  fail "lintian reports errors"
fi
while read -r tag; do
  [ -n "$tag" ] || continue
  printf '%s\n' "${explained_warnings[@]}" | grep -qx "$tag" ||
    fail "lintian warning $tag is neither fixed nor explained in the README"
done < <(sed -n 's/^W: [^:]*: \([a-z0-9-]*\).*/\1/p' <<<"$lintian_out" | sort -u)
echo "lintian: $(grep -c '^I: ' <<<"$lintian_out" || true) notes, no errors, no unexplained warnings"

# ---- 4. The desktop's metadata.
work=$(mktemp -d "$root_dir/build/deb-check.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/contents"
appstreamcli validate --no-net "$work/contents/usr/share/metainfo/"*.metainfo.xml

# ---- 5. Install into a throw-away root. Its package database starts as a copy of this machine's,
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
dpkg_root --install "$deb"
listed=$(dpkg_root --listfiles quillmoor)
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || true)

# Every file and link the package lists is there.
missing=0
while read -r path; do
  [ -n "$path" ] && [ "$path" != /. ] || continue
  if [ ! -e "$root$path" ] && [ ! -L "$root$path" ]; then
    echo "missing after install: $path"; missing=1
  fi
done <<<"$listed"
[ "$missing" -eq 0 ] || fail "files the package lists are missing"

# What the program needs is among them.
required=(
  /usr/bin/quillmoor /usr/lib/quillmoor/quillmoor /usr/lib/quillmoor/libads.so
  /usr/lib/quillmoor/help.html /usr/share/quillmoor/help.html
  /usr/share/applications/quillmoor.desktop /usr/share/metainfo/org.quillmoor.Quillmoor.metainfo.xml
  /usr/share/man/man1/quillmoor.1.gz
  /usr/share/doc/quillmoor/copyright /usr/share/doc/quillmoor/changelog.gz
)
for size in 16 32 48 64 128 256; do
  required+=("/usr/share/icons/hicolor/${size}x${size}/apps/quillmoor.png")
done
# The service and the command line client with their manual pages and files, once they are built.
if [ -e build/default/src/service/daemon/quillmoord ]; then
  required+=(/usr/share/man/man8/quillmoord.8.gz /usr/lib/udev/rules.d/85-quillmoor.rules)
fi
if [ -e build/default/src/ctl/quillmoorctl ]; then
  required+=(/usr/bin/quillmoorctl /usr/share/man/man1/quillmoorctl.1.gz)
fi
for path in "${required[@]}"; do
  grep -qx "$path" <<<"$listed" || fail "the package lacks $path"
done
# The help link's file is found next to the program, through the link.
cmp -s "$root/usr/lib/quillmoor/help.html" src/res/help.html || fail "help.html next to the program is not the help page"

# ---- 6. The programs run from the root, on the libads of the root.
runpath=$(readelf -d "$root/usr/lib/quillmoor/quillmoor" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$runpath" = '$ORIGIN' ] || fail "quillmoor's RUNPATH is \"$runpath\", not \$ORIGIN"
# Started through the link in bin/, as a user starts it: libads comes from the package.
LD_DEBUG=libs "$root/usr/bin/quillmoor" --version 2>"$work/ld-trace" >/dev/null
grep -qF "calling init: $root/usr/lib/quillmoor/libads.so" "$work/ld-trace" ||
  fail "quillmoor does not load libads from the package: $(grep -F libads "$work/ld-trace" | tail -n 3)"
installed_version=$("$root/usr/bin/quillmoor" --version)
[ "$installed_version" = "quillmoor $version" ] || fail "installed quillmoor --version: $installed_version"
echo "installed: $installed_version"
if grep -qx /usr/bin/quillmoorctl <<<"$listed"; then
  "$root/usr/bin/quillmoorctl" --help >"$work/ctl-help" || fail "quillmoorctl --help failed"
  grep -q 'status' "$work/ctl-help" || fail "quillmoorctl --help does not name its commands"
  [ "$("$root/usr/bin/quillmoorctl" --version)" = "quillmoorctl $version" ] ||
    fail "installed quillmoorctl --version: $("$root/usr/bin/quillmoorctl" --version)"
  grep -qx /usr/share/man/man1/quillmoorctl.1.gz <<<"$listed" || fail "quillmoorctl has no manual page"
  echo "installed: quillmoorctl --help answers"
fi
daemon=$(grep -E '/quillmoord$' <<<"$listed" || true)
if [ -n "$daemon" ]; then
  installed_daemon=$("$root$daemon" --version)
  [ "$installed_daemon" = "quillmoord $version" ] || fail "installed quillmoord --version: $installed_daemon"
  echo "installed: $installed_daemon"
fi
# Installing started nothing: no process runs a program of the root, no unit was enabled.
if pgrep -f "$root/" >/dev/null; then
  fail "installing started a program: $(pgrep -af "$root/")"
fi
if [ -d "$root/etc/systemd/system" ] && find "$root/etc/systemd/system" -name 'quillmoor*' | grep -q .; then
  fail "installing enabled a unit"
fi

# ---- 7. Remove: only the configuration files and the stored settings stay.
# What the service and the administrator write while it is installed:
mkdir -p "$root/var/lib/quillmoor" "$root/etc/quillmoor"
echo 'name=Kitchen' >"$root/var/lib/quillmoor/hostednetwork.conf"
echo 'NC_ShowSharedAccessUI=0' >"$root/etc/quillmoor/policy.conf"
dpkg_root --remove quillmoor
left=$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o \( -type f -o -type l \) -print |
  sed 's|^\.||' | sort)
expected_left=$( (printf '%s\n' /var/lib/quillmoor/hostednetwork.conf /etc/quillmoor/policy.conf
  [ -z "$conffiles" ] || printf '%s\n' "$conffiles") | sort)
[ "$left" = "$expected_left" ] ||
  fail "after removal: $(diff <(echo "$expected_left") <(echo "$left") || true)"
echo "removed: left $(wc -l <<<"$left") files (configuration and stored settings)"

# ---- 8. Purge: nothing at all stays.
dpkg_root --purge quillmoor
left=$(cd "$root" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o -print | sed 's|^\.||' |
  grep -vxF "$(printf '%s\n' "${skeleton[@]}")" || true)
[ -z "$left" ] || fail "after purging, left behind: $left"
status=$(dpkg_root --status quillmoor 2>/dev/null | sed -n 's/^Status: //p' || true)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "after purging the status is \"$status\""
echo "purged: nothing left"
echo "Debian package: built, checked, installed, run, removed and purged"
