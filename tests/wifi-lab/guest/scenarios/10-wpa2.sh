# WPA2: a client joins, is listed with MAC, IP, DHCP name and signal, reaches upstream, and
# upstream cannot reach it. NetworkManager lets go of wlan0 while the hotspot runs.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
mac=$(in_ns client1 cat /sys/class/net/wlan1/address)

t=$(lab_now)
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_time start-command "$(lab_since "$t")"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active: $($ctl status)"
lab_time start-to-active "$(lab_since "$t")"
nm_unmanaged wlan0 || lab_fail "NetworkManager still manages wlan0 while the hotspot runs: $(nm_state wlan0)"
lab_ok "active; wlan0 unmanaged by NetworkManager"

t=$(lab_now)
lab_client_start client1 wlan1 phone-one
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate"
lab_time association "$(lab_since "$t")"
lab_wait 60 client_row "$mac" || lab_fail "no row with address and name for $mac: $($ctl clients)"
lab_time association-to-row "$(lab_since "$t")"
row=$(client_row "$mac")
echo "row: $row"
grep -q '"ip": *"192\.168\.137\.' <<<"$row" || lab_fail "the row has no address of the hotspot's subnet"
grep -q '"name": *"phone-one"' <<<"$row" || lab_fail "the row lacks the DHCP name"
grep -q '"signal_dbm": *-[0-9]' <<<"$row" || lab_fail "the row lacks the signal"
$ctl clients
ip=$(lab_client_ip client1 wlan1)
in_ns client1 busybox ping -c 2 -W 3 10.77.0.1 >/dev/null || lab_fail "the client does not reach upstream"
lab_ok "the client reaches upstream"
if in_ns upstream busybox ping -c 2 -W 2 "$ip" >/dev/null; then
  lab_fail "upstream reaches the client at $ip"
fi
lab_ok "upstream cannot reach the client"

$ctl stop || lab_fail "quillmoorctl stop failed"
lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not get wlan0 back: $(nm_state wlan0)"
lab_ok "wlan0 managed again after stop"
