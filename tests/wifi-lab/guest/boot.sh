#!/bin/bash
# PID 1 of the lab VM after switch_root, on the host's root with a RAM overlay: makes the overlay
# a machine of its own (kernel modules, no host-only settings), then hands over to systemd
# (qmlab_init=systemd) or starts the system bus, udevd, polkitd and NetworkManager by hand
# (qmlab_init=hand) and runs the scenarios.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
echo "qmlab: on the overlay after $(cut -d" " -f1 /proc/uptime 2>/dev/null) s"
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620 devpts /dev/pts
mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs /run
# The VM's own /tmp; a checkout under the host's /tmp stays visible at its path over it.
mkdir -p /run/qmlab-src
mount --bind "$qmlab_dir" /run/qmlab-src
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ ! -d "$qmlab_dir/tests/wifi-lab" ]; then
  mkdir -p "$qmlab_dir"
  mount --bind /run/qmlab-src "$qmlab_dir"
fi
mkdir -p /run/qmlab-out /run/lock
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 results /run/qmlab-out

# The settings the scenarios read.
{
  for v in qmlab_dir qmlab_scenarios qmlab_init qmlab_boot_started; do
    printf '%s=%q\n' "$v" "${!v:-}"
  done
} >/run/qmlab.env

# The kernel's modules, so that modprobe works (bound, not copied: copying them over 9p under
# emulation takes minutes).
mkdir -p "/lib/modules/$(uname -r)"
mount --bind "$qmlab_dir/build/wifi-lab/kernel/lib/modules/$(uname -r)" "/lib/modules/$(uname -r)"
# What only the host should have: its guard that keeps NetworkManager off its own interfaces,
# the Docker-style policy that forbids starting services, man-db's minutes-long trigger.
rm -f /etc/NetworkManager/conf.d/00-quillmoor-lab-host.conf /usr/sbin/policy-rc.d /.dockerenv \
  /var/lib/man-db/auto-update
# The upstream link and the radios moved into namespaces are the lab's, not NetworkManager's.
cat >/etc/NetworkManager/conf.d/90-qmlab.conf <<'CONF'
[main]
no-auto-default=*
[keyfile]
unmanaged-devices=interface-name:up0;interface-name:hwsim0
CONF
echo qmlab >/etc/hostname
hostname qmlab
# The lab's unprivileged user, for polkit's refusals.
useradd -m -s /bin/bash labuser 2>/dev/null || true

if [ "${qmlab_init:-hand}" = systemd ] && [ -x /lib/systemd/systemd ]; then
  cat >/etc/systemd/system/qmlab.target <<UNIT
[Unit]
Description=Quillmoor Wi-Fi lab
Requires=basic.target
Wants=dbus.service systemd-udevd.service systemd-udev-trigger.service NetworkManager.service qmlab.service
After=basic.target
AllowIsolate=yes
UNIT
  cat >/etc/systemd/system/qmlab.service <<UNIT
[Unit]
Description=Quillmoor Wi-Fi lab scenarios
After=dbus.service NetworkManager.service systemd-udev-trigger.service
[Service]
Type=oneshot
ExecStart=/bin/bash $qmlab_dir/tests/wifi-lab/guest/run.sh
StandardOutput=tty
StandardError=tty
TTYPath=/dev/ttyS0
UNIT
  # Only what the lab needs: none of the host's enabled services.
  rm -f /etc/systemd/system/multi-user.target.wants/* /etc/systemd/system/getty.target.wants/*
  exec /lib/systemd/systemd --unit=qmlab.target --show-status=false
fi

# By hand: what systemd would start, in its order.
echo "qmlab: starting the system bus, udevd, polkitd and NetworkManager by hand"
/lib/systemd/systemd-udevd --daemon
# Only what NetworkManager looks at: every device's rules over 9p under emulation take minutes.
udevadm trigger --action=add --subsystem-match=net --subsystem-match=ieee80211 \
  --subsystem-match=rfkill --subsystem-match=misc
udevadm settle -t 60
mkdir -p /run/dbus
dbus-daemon --system --fork
/usr/lib/polkit-1/polkitd --no-debug &
NetworkManager
exec /bin/bash "$qmlab_dir/tests/wifi-lab/guest/run.sh"
