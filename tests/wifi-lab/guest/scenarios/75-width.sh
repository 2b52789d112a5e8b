# Channel width on 2.4 GHz: with no limit the hotspot takes 40 MHz, the widest the simulated
# radio and the domain allow there; iw shows it, quillmoorctl status says it, and the rates the
# access point sends a client at are 40 MHz ones. Held to 20 MHz (quillmoorctl width 20), all
# three say 20 MHz.
# qmlab: slow (about 90 s: two starts and two joins)
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
mac=$(in_ns client1 cat /sys/class/net/wlan1/address)

# check_width MHZ: iw, the service's status and the rates at the client agree on MHZ.
check_width() {
  local info status rates
  info=$(iw dev wlan0 info)
  echo "$info" | grep -E 'channel|type'
  if ! grep -q "width: $1 MHz" <<<"$info"; then
    grep -v passphrase /run/quillmoor/hostapd.conf
    grep -i '20/40\|40 MHz\|HT40\|OBSS\|secondary\|overlap' /run/quillmoor/hostapd.log
    lab_fail "iw does not show $1 MHz: $info"
  fi
  status=$($ctl status)
  grep '^Radio:' <<<"$status"
  grep -q "^Radio: .*, $1 MHz" <<<"$status" || lab_fail "the status does not say $1 MHz: $status"
  # Some frames to the client, so that the access point has rates for it.
  in_ns client1 busybox ping -c 5 -i 0.2 -W 3 10.77.0.1 >/dev/null ||
    lab_fail "the client does not reach upstream"
  rates=$(iw dev wlan0 station get "$mac" | grep 'bitrate')
  echo "$rates"
  if [ "$1" = 40 ]; then
    grep -q 'tx bitrate:.*40MHz' <<<"$rates" || lab_fail "no 40 MHz rate towards the client: $rates"
  else
    grep -q 'tx bitrate:.*MCS' <<<"$rates" || lab_fail "no HT rate towards the client: $rates"
    grep -q '40MHz\|80MHz' <<<"$rates" && lab_fail "a rate wider than 20 MHz on a 20 MHz channel: $rates"
  fi
  true
}

t=$(lab_now)
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
lab_time start-to-active "$(lab_since "$t")"
lab_client_start client1 wlan1 phone-wide
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate"
lab_wait 60 client_row "$mac" || lab_fail "no row for the client: $($ctl clients)"
# Known fault, not yet mended: hostapd is given [HT40+] on channel 6 and says nothing of a
# fallback, yet the radio runs 20 MHz wide.
lab_expect_fault "2.4 GHz runs 20 MHz wide although hostapd is given HT40+ (cause not yet found)"
check_width 40
lab_ok "40 MHz: iw, the status and the client's rates agree"

$ctl width 20 || lab_fail "quillmoorctl width 20 was refused"
$ctl stop || lab_fail "quillmoorctl stop failed"
t=$(lab_now)
lab_start_hotspot --share-from up0 || lab_fail "the start at 20 MHz failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active at 20 MHz"
lab_time start-to-active-20 "$(lab_since "$t")"
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not join again"
check_width 20
lab_ok "held to 20 MHz: iw, the status and the client's rates agree"
