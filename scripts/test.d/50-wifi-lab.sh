#!/usr/bin/env bash
# The Wi-Fi lab: the Debian package in a VM with simulated radios, NetworkManager and polkit
# (tests/wifi-lab/run: every scenario but the slow ones: block, width, nm, 5ghz). Where the VM cannot
# be had here (not root, no qemu, no kernel package), it says why in one line and passes.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "$(id -u)" -ne 0 ]; then
  echo "Wi-Fi lab skipped: it needs root (qemu exports this machine's root to the VM)"
  exit 0
fi
rc=0
why=$(tests/wifi-lab/prepare.sh 2>&1 >/dev/null) || rc=$?
if [ "$rc" -eq 3 ]; then
  echo "Wi-Fi lab skipped: $why"
  exit 0
fi
[ "$rc" -eq 0 ] || { echo "$why" >&2; exit "$rc"; }
# 11.5 minutes for the VM, within the stage's 12.
tests/wifi-lab/run --timeout 690
