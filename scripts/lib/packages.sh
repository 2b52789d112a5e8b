# Debian packages the project needs, and a function that installs the missing ones.
# Sourced by scripts/run and scripts/test.

# Build and run the program.
QM_RUN_PACKAGES=(
  cmake ninja-build g++ pkg-config python3
  qt6-base-dev fonts-dejavu-core
  libnl-genl-3-dev libnl-route-3-dev libwpa-client-dev uuid-dev
  libqrencode-dev libpng-dev
  hostapd dnsmasq-base nftables iproute2
  libsystemd-dev nlohmann-json3-dev
)

# The Wi-Fi lab's VM runs this machine's own programs: these are for it (tests/wifi-lab/).
QM_LAB_PACKAGES=(
  qemu-system-x86 busybox-static kmod
  network-manager udev iw rfkill
)

# Everything the tests need on top.
QM_TEST_PACKAGES=(
  "${QM_RUN_PACKAGES[@]}"
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine64 wine fonts-wine wine32:i386
  xvfb x11-apps imagemagick
  wpasupplicant udhcpc iperf3 zbar-tools bash-completion
  at-spi2-core dbus dbus-x11 python3-gi gir1.2-atspi-2.0
  python3-dbusmock polkitd libexpat1-dev
  iptables wireless-regdb
  dpkg-dev lintian appstream nsis
  ccache
  "${QM_LAB_PACKAGES[@]}"
)

# qm_ensure_packages pkg...: installs what is missing (as root), or prints the one line to run.
# A package named pkg:arch of a foreign architecture (wine32:i386) first enables that
# architecture in dpkg; nothing is run when everything is there already.
qm_ensure_packages() {
  local missing=() archs=()
  local p arch
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
      if [[ $p == *:* ]]; then
        arch=${p##*:}
        if [ "$arch" != "$(dpkg --print-architecture)" ] &&
          ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
          archs+=("$arch")
        fi
      fi
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Run this once, then try again:" >&2
    for arch in "${archs[@]}"; do
      echo "  sudo dpkg --add-architecture $arch" >&2
    done
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    return 1
  fi
  for arch in "${archs[@]}"; do
    dpkg --add-architecture "$arch"
  done
  if printf '%s\n' "${missing[@]}" | grep -qx network-manager; then
    qm_keep_network_manager_off_this_machine
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
}

# NetworkManager is installed for the Wi-Fi lab's VM only (which removes this file in its own
# overlay): on this machine it must never take an interface, even where a service manager starts
# it after installing.
qm_keep_network_manager_off_this_machine() {
  [ ! -e /etc/NetworkManager/conf.d/00-quillmoor-lab-host.conf ] || return 0
  mkdir -p /etc/NetworkManager/conf.d
  cat >/etc/NetworkManager/conf.d/00-quillmoor-lab-host.conf <<'EOF'
# Written by Quillmoor's test set-up, which installed NetworkManager for its Wi-Fi lab only:
# NetworkManager leaves every device of this machine alone. The lab's VM removes this file.
[main]
no-auto-default=*
[keyfile]
unmanaged-devices=*
EOF
}
