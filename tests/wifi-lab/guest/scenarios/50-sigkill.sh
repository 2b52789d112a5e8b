# SIGKILL of the service: hostapd and dnsmasq end; the next activation cleans up and starts;
# NetworkManager gets wlan0 back.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
daemon=$(pgrep -o -x quillmoord) # the oldest: its guardians carry the same name
hostapd=$(pgrep -f '^hostapd .*/run/quillmoor|/usr/sbin/hostapd /run/quillmoor' | head -n 1)
dnsmasq=$(pgrep -x dnsmasq | head -n 1)
echo "quillmoord $daemon, hostapd $hostapd, dnsmasq $dnsmasq"
[ -n "$daemon" ] && [ -n "$hostapd" ] && [ -n "$dnsmasq" ] || lab_fail "a process is missing"
t=$(lab_now)
kill -9 "$daemon"
gone() { ! kill -0 "$hostapd" 2>/dev/null && ! kill -0 "$dnsmasq" 2>/dev/null; }
fault=
if lab_wait 10 gone; then
  lab_time kill-to-daemons-gone "$(lab_since "$t")"
else
  fault="hostapd or dnsmasq still ran 10 s after quillmoord was killed ($(ps -o pid=,args= -p "$hostapd,$dnsmasq" | tr '\n' ';'))"
  echo "$fault"
fi
t=$(lab_now)
$ctl status >/dev/null || lab_fail "the service did not come back by activation"
lab_time activation "$(lab_since "$t")"
lab_wait 10 gone || lab_fail "the next activation left hostapd or dnsmasq running"
lab_start_hotspot --share-from up0 || lab_fail "the start after the kill failed"
lab_wait 30 ctl_active || lab_fail "the start after the kill is not active"
$ctl stop
lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not get wlan0 back: $(nm_state wlan0)"
lab_ok "cleaned up by the next activation; wlan0 managed again"
if [ -n "$fault" ]; then
  [ -d /run/systemd/system ] || lab_expect_fault "guardians without systemd (mended in the namespace lab's work): $fault"
  lab_fail "$fault"
fi
