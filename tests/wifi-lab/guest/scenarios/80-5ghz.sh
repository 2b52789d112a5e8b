# 5 GHz and the country: before any country is set (the world domain, where no access point may
# start on 5 GHz) the band is refused in words; with country DE in the configuration the hotspot
# runs on a 5 GHz channel DE allows, 80 MHz wide, and a client joins; a channel DE keeps for
# radar detection is refused in words. Last in the list: the kernel keeps DE afterwards.
# qmlab: slow (the CI list under load filled the VM's 11.5 minutes before it)
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
mac=$(in_ns client1 cat /sys/class/net/wlan1/address)

if iw reg get | grep -q '^country 00'; then
  rc=0
  err=$(lab_options wpa2 5 2>&1) || rc=$?
  echo "5 GHz under the world domain: exit $rc: $err"
  [ "$rc" -ne 0 ] || lab_fail "5 GHz was taken under the world domain"
  grep -q 'lets no access point start on any 5 GHz channel' <<<"$err" ||
    lab_fail "the refusal of 5 GHz does not say why: $err"
  lab_ok "5 GHz refused in words under the world domain"
else
  echo "note: the domain is already $(iw reg get | sed -n 's/^country \([A-Z0-9]*\).*/\1/p' | head -n 1); the world domain's refusal is not tried"
fi

lab_configure country=DE
lab_options wpa2 5 || lab_fail "5 GHz was refused with country DE"
t=$(lab_now)
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start on 5 GHz failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active on 5 GHz"
lab_time start-to-active "$(lab_since "$t")"
info=$(iw dev wlan0 info)
echo "$info" | grep -E 'channel|type'
channel=$(sed -n 's/.*channel \([0-9]*\) (.*/\1/p' <<<"$info")
case "$channel" in
  36 | 40 | 44 | 48) ;;
  *) lab_fail "not on a 5 GHz channel DE allows without radar detection: $info" ;;
esac
grep -q 'width: 80 MHz' <<<"$info" || lab_fail "not 80 MHz wide on 5 GHz: $info"
$ctl status | grep -q '^Radio: .*, 80 MHz' || lab_fail "the status does not say 80 MHz: $($ctl status)"
t=$(lab_now)
lab_client_start client1 wlan1 phone-5ghz
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate on 5 GHz"
lab_time association "$(lab_since "$t")"
in_ns client1 iw dev wlan1 link | grep -E 'freq|bitrate'
in_ns client1 iw dev wlan1 link | grep -q "freq: 5" || lab_fail "the client is not on 5 GHz"
lab_ok "on channel $channel, 80 MHz, with country DE; a client joined"
$ctl stop || lab_fail "quillmoorctl stop failed"

lab_configure country=DE channel=52
rc=0
err=$(lab_start_hotspot --share-from up0 2>&1 >/dev/null) || rc=$?
echo "start on channel 52: exit $rc: $err"
[ "$rc" -ne 0 ] || lab_fail "a start on channel 52 (radar detection in DE) succeeded"
grep -q 'radar detection on channel 52' <<<"$err" || lab_fail "the refusal does not say why: $err"
[ "$(ctl_state)" != active ] || lab_fail "the refused start left the hotspot active"
lab_ok "channel 52 refused in words"
