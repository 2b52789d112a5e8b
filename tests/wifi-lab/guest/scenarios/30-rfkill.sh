# rfkill: a block ends the hotspot with the reason; a start while blocked is refused in words;
# after unblock a start works.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
rf=$(basename "$(ls -d /sys/class/ieee80211/"$(phy_of wlan0)"/rfkill* | head -n 1)")
rf=${rf#rfkill}
lab_start_hotspot --share-from up0 || lab_fail "quillmoorctl start failed"
lab_wait 30 ctl_active || lab_fail "the hotspot is not active"
# What the kernel tells, in order: the links' and the switches' events.
ip -ts monitor link >/run/qmlab-links.log 2>&1 &
links=$!
rfkill event >/run/qmlab-rfkill.log 2>&1 &
switches=$!
sleep 2 # both listening (a program takes about a second to start here)
t=$(lab_now)
echo "block at $(date +%H:%M:%S.%N)"
rfkill block "$rf"
lab_wait 30 bash -c "! $ctl status --json | grep -q '\"active\"'" || lab_fail "the hotspot stayed active after the block"
lab_time block-to-ended "$(lab_since "$t")"
kill "$links" "$switches" 2>/dev/null
echo "--- link events"; cat /run/qmlab-links.log
echo "--- rfkill events"; cat /run/qmlab-rfkill.log
echo "--- the service"; lab_journal | tail -n 15
$ctl status
stopped=$(lab_journal | grep 'The hotspot on .* stopped:' | tail -n 1)
echo "the end: $stopped"
faults=()
if ! grep -q 'rfkill soft block' <<<"$stopped"; then
  faults+=("the end of the hotspot is not explained by the rfkill block: $stopped")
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
