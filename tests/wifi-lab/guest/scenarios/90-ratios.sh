# The benchmarks' ratios, in this VM: quillmoorctl start to active (the command's end, sharing
# up0 included) beside plain hostapd on wlan0 with a similar configuration reaching ENABLED;
# wpa_supplicant's start to the client's row with address and name beside wpa_supplicant's
# start to plain association. Both sides start with wlan0 out of NetworkManager's hands only
# where that is part of the work: plain hostapd gets it beforehand (not timed), the service
# takes it itself (timed). The service runs already, as it does once anything has asked it
# (its activation is timed on its own). Rounds alternate, ROUNDS of each (QMLAB_ROUNDS, 1
# unless said).
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
mac=$(in_ns client1 cat /sys/class/net/wlan1/address)
cat >/run/qmlab-plain.conf <<CONF
interface=wlan0
driver=nl80211
ctrl_interface=/run/hostapd-plain
ssid=LabNet
hw_mode=g
channel=6
ieee80211n=1
wmm_enabled=1
auth_algs=1
wpa=2
wpa_key_mgmt=WPA-PSK
rsn_pairwise=CCMP
wpa_passphrase=$lab_key
CONF
plain_enabled() { hostapd_cli -p /run/hostapd-plain -i wlan0 status | grep -q '^state=ENABLED'; }
client_stop() {
  kill "$(cat /run/qmlab-wpa-client1.pid)" "$(cat /run/qmlab-udhcpc-client1.pid 2>/dev/null)" 2>/dev/null
  sleep 1
  in_ns client1 ip addr flush dev wlan1
}
for round in $(seq "${QMLAB_ROUNDS:-1}"); do
  # Plain hostapd, on wlan0 taken from NetworkManager beforehand (not timed).
  nmcli device set wlan0 managed no
  t=$(lab_now)
  hostapd -B -P /run/qmlab-plain.pid /run/qmlab-plain.conf >/dev/null || lab_fail "plain hostapd failed"
  lab_wait 60 plain_enabled || lab_fail "plain hostapd did not reach ENABLED"
  lab_time plain-hostapd-enabled "$(lab_since "$t")"
  t=$(lab_now)
  lab_client_start client1 wlan1 plain-client
  lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate with plain hostapd"
  lab_time plain-association "$(lab_since "$t")"
  client_stop
  kill "$(cat /run/qmlab-plain.pid)"
  lab_wait 10 bash -c '! pgrep -F /run/qmlab-plain.pid' || true
  nmcli device set wlan0 managed yes
  lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not take wlan0 back"

  # The service's activation, on its own.
  lab_service_stop
  t=$(lab_now)
  $ctl status >/dev/null || lab_fail "the service did not start by activation"
  lab_time service-activation "$(lab_since "$t")"
  # The service, from NetworkManager's hands.
  t=$(lab_now)
  lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
  lab_time service-start-command "$(lab_since "$t")"
  lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
  lab_time service-start-to-active "$(lab_since "$t")"
  # Where the start's time went: the service's own lines with their times.
  lab_journal | tail -n 25
  t=$(lab_now)
  lab_client_start client1 wlan1 row-client
  lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate"
  lab_time service-association "$(lab_since "$t")"
  lab_wait 60 client_row "$mac" || lab_fail "no row for the client"
  lab_time service-association-to-row "$(lab_since "$t")"
  client_stop
  $ctl stop
  lab_wait 30 nm_managed wlan0 || lab_fail "NetworkManager did not get wlan0 back"
done
