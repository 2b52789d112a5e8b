# rfkill: a block ends the hotspot with the reason; a start while blocked is refused in words;
# after unblock a start works.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
rf=$(basename "$(ls -d /sys/class/ieee80211/"$(phy_of wlan0)"/rfkill* | head -n 1)")
rf=${rf#rfkill}
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
t=$(lab_now)
rfkill block "$rf"
lab_wait 30 bash -c "! $ctl status --json | grep -q '\"active\"'" || lab_fail "the hotspot stayed active after the block"
lab_time block-to-ended "$(lab_since "$t")"
$ctl status
journal=$(cat /run/qmlab-quillmoord.log 2>/dev/null; journalctl -u quillmoord --no-pager 2>/dev/null)
faults=()
if ! grep -qi 'rfkill\|switched off' <<<"$journal$($ctl status)"; then
  faults+=("the end of the hotspot is not explained by the rfkill block")
fi
rc=0
err=$(lab_start_hotspot --share-from up0 2>&1 >/dev/null) || rc=$?
echo "start while blocked: exit $rc: $err"
[ "$rc" -ne 0 ] || lab_fail "a start while the radio is blocked succeeded"
if ! grep -qi 'rfkill\|switched off' <<<"$err"; then
  faults+=("quillmoorctl's refusal does not name the block: $err")
fi
rfkill unblock "$rf"
sleep 1
lab_start_hotspot --share-from up0 || lab_fail "a start after unblock failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active after unblock"
lab_ok "a start after unblock works"
if [ ${#faults[@]} -gt 0 ]; then
  lab_expect_fault "rfkill reason and refusal words (mended in the namespace lab's work): ${faults[*]}"
  lab_fail "${faults[*]}"
fi
