# NetworkManager gets wlan0 back after a start that fails once the service has taken wlan0
# (hostapd fails as it does on a radio that will not be an access point), and after a SIGKILL
# of the service, from the service's next start.
# qmlab: slow (the CI list under load filled the VM's 11.5 minutes before it)
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
cat >/run/qmlab-failing-hostapd <<'SH'
#!/bin/sh
echo "nl80211: Could not configure driver mode"
echo "nl80211 driver initialization failed."
exit 1
SH
chmod 755 /run/qmlab-failing-hostapd
# The service is stopped: the one it starts next sees this hostapd.
mount --bind /run/qmlab-failing-hostapd /usr/sbin/hostapd
lab_cleanup umount /usr/sbin/hostapd
t=$(lab_now)
rc=0
err=$(lab_start_hotspot --share-from up0 2>&1 >/dev/null) || rc=$?
echo "start with a failing hostapd: exit $rc: $err"
[ "$rc" -ne 0 ] || lab_fail "the start with a failing hostapd succeeded"
grep -q 'Starting the hosted network for the service failed\.$' <<<"$err" &&
  lab_fail "the refusal has no words of its own: $err"
if [ -d /run/systemd/system ]; then
  lab_journal | grep -q 'took wlan0 from NetworkManager' ||
    lab_fail "the service did not take wlan0 from NetworkManager before hostapd"
fi
lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not get wlan0 back after the failed start: $(nm_state wlan0)"
lab_time failed-start-to-managed "$(lab_since "$t")"
lab_ok "wlan0 managed again after the failed start"
umount /usr/sbin/hostapd
lab_service_stop

lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
nm_unmanaged wlan0 || lab_fail "NetworkManager still manages wlan0 while the hotspot runs: $(nm_state wlan0)"
daemon=$(pgrep -o -x quillmoord)
t=$(lab_now)
kill -9 "$daemon"
# The next start: systemd's restart of a failed unit, or else the next client's activation.
$ctl status >/dev/null || lab_fail "the service did not come back"
lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not get wlan0 back after the kill: $(nm_state wlan0)"
lab_time kill-to-managed "$(lab_since "$t")"
[ "$(ctl_state)" != active ] || lab_fail "the hotspot is active after the kill"
lab_ok "wlan0 managed again from the service's next start after a SIGKILL"
