# polkit: the real polkitd refuses an unprivileged user without a session; root is allowed.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
rc=0
err=$(echo "$lab_key" | su labuser -s /bin/sh -c "$ctl start --name LabNet" 2>&1) || rc=$?
echo "labuser start: exit $rc: $err"
[ "$rc" -eq 1 ] || lab_fail "an unprivileged start was not refused (exit $rc)"
grep -qi 'not allowed\|authori[sz]ation\|permission\|administrator' <<<"$err" || lab_fail "the refusal does not say why: $err"
[ "$(ctl_state)" != active ] || lab_fail "the refused start started the hotspot"
su labuser -s /bin/sh -c "$ctl status" || lab_fail "an unprivileged user cannot read the status"
lab_start_hotspot --share-from up0 || lab_fail "root's start failed"
lab_wait 30 ctl_active || lab_fail "root's start is not active"
rc=0
err=$(su labuser -s /bin/sh -c "$ctl stop" 2>&1) || rc=$?
[ "$rc" -eq 1 ] || lab_fail "an unprivileged stop was not refused (exit $rc)"
ctl_active || lab_fail "the refused stop stopped the hotspot"
lab_ok "polkitd refused labuser's start and stop; root was allowed"
