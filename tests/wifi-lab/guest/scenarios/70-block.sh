# Blocking on the real radio: `quillmoorctl block` deauthenticates a joined client, its
# wpa_supplicant's attempts to join again are refused by the access point while it is blocked,
# and it joins again by itself after `quillmoorctl unblock`.
# qmlab: slow (about 90 s: it watches the blocked client try for 20 s)
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
lab_radio_to_ns wlan1 client1
mac=$(in_ns client1 cat /sys/class/net/wlan1/address)
wpa_log=/run/qmlab-wpa-client1.log
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
lab_client_start client1 wlan1 phone-blocked
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the client did not associate"
lab_wait 60 client_row "$mac" || lab_fail "no row for the client: $($ctl clients)"

lab_cleanup "$ctl" unblock "$mac"
seen=$(wc -l <"$wpa_log")
t=$(lab_now)
$ctl block "$mac" || lab_fail "quillmoorctl block failed"
lab_wait 20 lab_client_out client1 wlan1 || lab_fail "the blocked client stayed associated"
lab_time block-to-deauthenticated "$(lab_since "$t")"
$ctl blocked | grep -qi "$mac" || lab_fail "the blocked list lacks $mac: $($ctl blocked)"
# Kept out: its attempts to join again for 20 s, each refused.
sleep 20
attempts=$(tail -n +"$((seen + 1))" "$wpa_log")
echo "--- the client's log while blocked"
echo "$attempts" | grep -E 'CTRL-EVENT|Trying to (authenticate|associate)' | tail -n 20
tries=$(grep -c 'Trying to authenticate\|Trying to associate' <<<"$attempts" || true)
[ "$tries" -ge 2 ] || lab_fail "the client tried to join again only $tries times in 20 s"
lab_client_out client1 wlan1 || lab_fail "the blocked client joined again"
grep -q 'CTRL-EVENT-CONNECTED' <<<"$attempts" && lab_fail "the blocked client was connected meanwhile"
$ctl clients --json | grep -qi "\"$mac\"" && lab_fail "the blocked client is still listed"
lab_ok "blocked: deauthenticated, $tries attempts to join again refused"

t=$(lab_now)
$ctl unblock "$mac" || lab_fail "quillmoorctl unblock failed"
lab_wait 60 lab_client_associated client1 wlan1 || lab_fail "the unblocked client did not join again"
lab_time unblock-to-associated "$(lab_since "$t")"
lab_wait 30 client_row "$mac" || lab_fail "the unblocked client is not listed again: $($ctl clients)"
lab_ok "unblocked: the client joined again by itself"
