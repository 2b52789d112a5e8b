# The access point beside NetworkManager's own Wi-Fi connection: wlan0 is connected to a "home"
# network on channel 11 (hostapd on another simulated radio); the hotspot runs on an interface of
# its own on that channel, the station keeps its connection, a client associates. (Sharing the
# station's connection with the clients is refused by the service, which takes wlan0 for the
# hotspot's own interface: left for later.)
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 home
lab_radio_to_ns wlan2 client1
cat >/run/qmlab-home.conf <<CONF
interface=wlan1
driver=nl80211
ssid=HomeNet
hw_mode=g
channel=11
ieee80211n=1
wmm_enabled=1
wpa=2
wpa_key_mgmt=WPA-PSK
rsn_pairwise=CCMP
wpa_passphrase=home-passphrase
ctrl_interface=/run/hostapd-home
CONF
in_ns home ip addr add 10.88.0.1/24 dev wlan1
in_ns home hostapd -B -P /run/qmlab-home-hostapd.pid /run/qmlab-home.conf >/dev/null ||
  lab_fail "the home network's hostapd did not start"
nmcli connection add type wifi ifname wlan0 con-name home ssid HomeNet \
  wifi-sec.key-mgmt wpa-psk wifi-sec.psk home-passphrase \
  ipv4.method manual ipv4.addresses 10.88.0.2/24 ipv4.gateway 10.88.0.1 ipv6.method disabled >/dev/null
t=$(lab_now)
nmcli --wait 90 connection up home || lab_fail "NetworkManager did not connect wlan0 to the home network"
lab_time station-connect "$(lab_since "$t")"
iw dev wlan0 link
busybox ping -c 1 -W 3 10.88.0.1 >/dev/null ||
  lab_fail "the station does not reach the home network"

t=$(lab_now)
rc=0
# Nothing shared: the service refuses to share wlan0, the radio's own station interface.
lab_start_hotspot || rc=$?
lab_time start-command "$(lab_since "$t")"
echo "--- hostapd's log"
tail -40 /run/quillmoor/hostapd.log 2>/dev/null
echo "--- hostapd.conf"
grep -v passphrase /run/quillmoor/hostapd.conf 2>/dev/null || true
iw dev || true
nmcli device status || true
[ "$rc" = 0 ] || lab_fail "the start beside the station failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
$ctl status
iw dev | grep -q qmap || lab_fail "no qmap interface"
nmcli -g GENERAL.STATE device show wlan0 | grep -q '100' || lab_fail "the station lost its connection: $(nm_state wlan0)"
lab_ok "the hotspot runs beside the station, which stays connected"
lab_client_start client1 wlan2 phone-beside
lab_wait 90 lab_client_associated client1 wlan2 || lab_fail "the client did not associate"
lab_ok "a client associates with the hotspot beside the station"
$ctl stop
nmcli -g GENERAL.STATE device show wlan0 | grep -q '100' || lab_fail "the station lost its connection after stop"
iw dev | grep -q qmap && lab_fail "the qmap interface stayed after stop"
lab_ok "stopped: the qmap interface is gone, the station connected"
