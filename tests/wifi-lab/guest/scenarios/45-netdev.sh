# polkit with the package's optional rule: labuser, in the group netdev and at a local seat
# (a session on seat0 whose terminal is not the one in front), is refused until the rule is in
# /etc/polkit-1/rules.d/, then may start and stop. polkit counts only a session on a seat as
# local, so labuser gets one here through pam_systemd, as a login on a second terminal does.
. "$QMLAB_DIR/tests/wifi-lab/guest/lib.sh"
rule=/etc/polkit-1/rules.d/50-quillmoor-netdev.rules
[ -f /usr/share/quillmoor/50-quillmoor-netdev.rules ] || lab_fail "the package has no netdev rule"
getent group netdev >/dev/null || groupadd --system netdev
usermod -aG netdev labuser
lab_cleanup gpasswd -d labuser netdev
lab_cleanup rm -f "$rule"
# labuser's quillmoorctl in a session of its own on seat0, terminal 6 (inactive: terminal 1 is
# in front).
as_seated_labuser() {
  XDG_SEAT=seat0 XDG_VTNR=6 XDG_SESSION_TYPE=tty XDG_SESSION_CLASS=user \
    su labuser -s /bin/sh -c "$ctl $*; rc=\$?; loginctl show-session \"\$XDG_SESSION_ID\" -p Seat -p Active -p Remote | tr '\n' ' ' >&2; exit \$rc"
}

rc=0
err=$(echo "$lab_key" | as_seated_labuser start --name LabNet --share-from up0 2>&1) || rc=$?
echo "without the rule: exit $rc: $err"
[ "$rc" -eq 1 ] || lab_fail "labuser's start without the rule was not refused (exit $rc)"
grep -q 'Seat=seat0' <<<"$err" || lab_fail "labuser got no session on seat0: $err"
[ "$(ctl_state)" != active ] || lab_fail "the refused start started the hotspot"

cp /usr/share/quillmoor/50-quillmoor-netdev.rules "$rule"
# polkitd reads its rules again when the folder changes.
t=$(lab_now)
tries=0
until echo "$lab_key" | as_seated_labuser start --name LabNet --share-from up0; do
  tries=$((tries + 1))
  [ "$tries" -lt 4 ] || lab_fail "labuser in netdev was refused with the rule installed"
  sleep 2
done
lab_time rule-to-start "$(lab_since "$t")"
lab_wait 30 ctl_active || lab_fail "labuser's start is not active"
as_seated_labuser stop || lab_fail "labuser in netdev could not stop"
lab_ok "with the netdev rule labuser started and stopped; without it, refused"
