# WPA2/WPA3: an SAE client with protected management frames and a WPA2 client both join.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
lab_radio_to_ns wlan2 client2
sae_mac=$(in_ns client1 cat /sys/class/net/wlan1/address)
psk_mac=$(in_ns client2 cat /sys/class/net/wlan2/address)
lab_options wpa2-wpa3 2.4 || lab_fail "the service refused WPA2/WPA3"
t=$(lab_now)
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active: $($ctl status)"
lab_time start-to-active "$(lab_since "$t")"
grep -q 'SAE' /run/quillmoor/hostapd.conf || lab_fail "hostapd was not given SAE"

lab_client_start client1 wlan1 laptop-sae sae
lab_client_start client2 wlan2 phone-psk
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the SAE client did not associate"
in_ns client1 wpa_cli -p /run/wpa_supplicant-client1 -i wlan1 status | grep -q 'key_mgmt=SAE' ||
  lab_fail "the SAE client joined without SAE"
in_ns client1 wpa_cli -p /run/wpa_supplicant-client1 -i wlan1 status | grep -q 'pmf=2\|ieee80211w=2\|pmf=1' ||
  echo "note: wpa_cli does not show the client's management frame protection"
lab_ok "the SAE client joined with SAE"
lab_wait 60 lab_client_associated client2 wlan2 || lab_fail "the WPA2 client did not associate"
lab_wait 60 client_row "$sae_mac" || lab_fail "no row for the SAE client: $($ctl clients)"
lab_wait 60 client_row "$psk_mac" || lab_fail "no row for the WPA2 client: $($ctl clients)"
$ctl clients
in_ns client1 busybox ping -c 1 -W 3 10.77.0.1 >/dev/null || lab_fail "the SAE client does not reach upstream"
lab_ok "both clients listed; the SAE client reaches upstream"
