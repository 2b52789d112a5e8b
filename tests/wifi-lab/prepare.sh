#!/usr/bin/env bash
# Prepares the Wi-Fi lab's VM under build/wifi-lab/ (idempotent: what is there is kept):
#   kernel/        Debian's own kernel package unpacked (the one linux-image-amd64 depends on),
#                  its modules indexed with depmod -b
#   vmlinuz        that kernel
#   initramfs.img  busybox-static, the virtio, 9p and overlay modules and tests/wifi-lab/init
# Prints one line saying why and exits 3 where the kernel package or qemu cannot be had.
set -euo pipefail
cd "$(dirname "$0")/../.."
lab=build/wifi-lab
mkdir -p "$lab"

unavailable() { echo "$*" >&2; exit 3; }

command -v qemu-system-x86_64 >/dev/null || unavailable "qemu-system-x86_64 is missing (Debian qemu-system-x86)"

[ -x /bin/busybox ] || unavailable "busybox is missing (Debian busybox-static)"

# ---- 1. The kernel package, downloaded once.
if [ ! -f "$lab/kernel/.done" ]; then
  pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)/\1/p' | head -n 1)
  [ -n "$pkg" ] || unavailable "apt knows no package that linux-image-amd64 depends on"
  rm -rf "$lab/kernel" "$lab/download"
  mkdir -p "$lab/download"
  (cd "$lab/download" && apt-get download "$pkg" >/dev/null 2>&1) ||
    unavailable "apt-get download $pkg failed (no package source reachable)"
  dpkg -x "$lab"/download/*.deb "$lab/kernel"
  rm -rf "$lab/download"
  touch "$lab/kernel/.done"
fi
kver=$(ls "$lab/kernel/lib/modules" | head -n 1)
moddir=$lab/kernel/lib/modules/$kver
[ -f "$moddir/modules.dep" ] || depmod -b "$lab/kernel" "$kver"
cp -u "$lab/kernel/boot/vmlinuz-$kver" "$lab/vmlinuz"
find "$moddir" -name mac80211_hwsim.ko\* | grep -q . || unavailable "the kernel $kver has no mac80211_hwsim"

# ---- 2. The initramfs, made again when its inputs changed.
init_src=tests/wifi-lab/init
if [ ! -f "$lab/initramfs.img" ] || [ "$init_src" -nt "$lab/initramfs.img" ] ||
  [ "$0" -nt "$lab/initramfs.img" ]; then
  root=$(mktemp -d "$lab/initramfs.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root"/{bin,dev,proc,sys,lower,rw,newroot,modules}
  cp /bin/busybox "$root/bin/busybox"
  ln -s busybox "$root/bin/sh"
  # The modules in load order: each after the ones it depends on (modules.dep).
  declare -A loaded=()
  order=()
  add() {
    local name=$1 line path dep
    line=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$moddir/modules.dep" | head -n 1) || true
    [ -n "$line" ] || return 0 # built into the kernel
    path=${line%%:*}
    [ -z "${loaded[$path]:-}" ] || return 0
    for dep in ${line#*:}; do
      dep=$(basename "$dep")
      add "${dep%%.ko*}"
    done
    loaded[$path]=1
    order+=("$path")
  }
  for m in virtio_ring virtio virtio_pci netfs fscache 9pnet 9pnet_virtio 9p overlay; do add "$m"; done
  : >"$root/modules/order"
  for path in "${order[@]}"; do
    f=$(basename "$path")
    case "$f" in
      *.ko.xz) xz -dc "$moddir/$path" >"$root/modules/${f%.xz}"; f=${f%.xz} ;;
      *.ko.zst) zstd -qdc "$moddir/$path" >"$root/modules/${f%.zst}"; f=${f%.zst} ;;
      *) cp "$moddir/$path" "$root/modules/$f" ;;
    esac
    echo "$f" >>"$root/modules/order"
  done
  echo "$kver" >"$root/modules/kernel-version"
  cp "$init_src" "$root/init"
  chmod +x "$root/init"
  (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$lab/initramfs.img.new"
  mv "$lab/initramfs.img.new" "$lab/initramfs.img"
fi
echo "$lab: kernel $kver, initramfs ready"
