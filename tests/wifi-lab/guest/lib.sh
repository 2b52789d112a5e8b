# Helpers for the lab's scenarios, sourced inside the VM.
#   radios:    mac80211_hwsim's phy0 (wlan0) stays here for the hotspot; the others are the
#              scenario's clients or the "home" access point, each moved into a namespace
#   upstream:  up0 here (10.77.0.2/24), its peer in the namespace "upstream" (10.77.0.1/24),
#              the connection the hotspot shares
ctl=/usr/bin/quillmoorctl
out=${QMLAB_OUT:-/run/qmlab-out}
lab_key=lab-passphrase-1

lab_now() { date +%s.%N; }
lab_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f\n", b - a }'; }
# lab_time KEY SECONDS: one of the scenario's timings.
lab_time() {
  echo "$QMLAB_SCENARIO $1 $2" >>"$out/timings"
  echo "timing: $1 $2 s"
}
lab_fail() {
  echo "FAILED: $*"
  exit 1
}
lab_ok() { echo "ok: $*"; }
# lab_expect_fault REASON: the scenario shows a known fault mended elsewhere; its failure is
# reported as expected, with the reason.
lab_expect_fault() { echo "$*" >"/run/qmlab-xfail-$QMLAB_SCENARIO"; }
# lab_wait SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
lab_wait() {
  local limit=$1 t
  shift
  t=$(lab_now)
  until "$@" >/dev/null 2>&1; do
    awk -v a="$t" -v b="$(date +%s.%N)" -v l="$limit" 'BEGIN { exit !(b - a > l) }' && return 1
    sleep 0.1
  done
}
in_ns() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}
nm_state() { nmcli -g GENERAL.STATE device show "$1" 2>/dev/null; }
nm_managed() { ! nm_state "$1" | grep -q unmanaged && [ -n "$(nm_state "$1")" ]; }
nm_unmanaged() { nm_state "$1" | grep -q unmanaged; }
# Without python in the loops: every program started costs seconds under emulation.
ctl_state() { $ctl status --json 2>/dev/null | tr -d ' \n' | sed -n 's/.*"state":"\([a-z]*\)".*/\1/p'; }
ctl_active() { [ "$(ctl_state)" = active ]; }
# client_row MAC: the client's JSON row, once it has an address and a name.
client_row() {
  local row
  row=$($ctl clients --json 2>/dev/null | tr -d '\n' | sed 's/}/}\n/g' | grep -i "\"mac\": *\"$1\"") || return 1
  grep -q '"ip": *"[0-9]' <<<"$row" && grep -q '"name": *"[^"]' <<<"$row" && echo "$row"
}
phy_of() { basename "$(readlink -f "/sys/class/net/$1/phy80211")"; }
mac_of() { cat "/sys/class/net/$1/address"; }

# lab_reset [RADIOS]: a clean start: no service, no namespaces, RADIOS simulated radios
# (3 unless said), the upstream link, NetworkManager managing wlan0.
lab_reset() {
  lab_teardown
  # The radios came back from the deleted namespaces; the module is loaded again only for
  # another number of radios (a reload costs many seconds under emulation).
  if [ "$(ls /sys/class/ieee80211 2>/dev/null | wc -l)" != "${1:-3}" ]; then
    modprobe -r mac80211_hwsim 2>/dev/null
    modprobe mac80211_hwsim radios="${1:-3}"
  fi
  rfkill unblock all 2>/dev/null
  lab_wait 20 test -e /sys/class/net/wlan0 || echo "no wlan0 after loading mac80211_hwsim"
  ip netns add upstream
  ip link add up0 type veth peer name up0 netns upstream
  ip addr add 10.77.0.2/24 dev up0
  ip link set up0 up
  in_ns upstream ip addr add 10.77.0.1/24 dev up0
  in_ns upstream ip link set up0 up
  in_ns upstream ip link set lo up
  ip route replace default via 10.77.0.1
  # Upstream may try to reach the clients: the route is there, the service's rules must refuse.
  in_ns upstream ip route add 192.168.137.0/24 via 10.77.0.2
  lab_wait 30 nm_managed wlan0 || echo "NetworkManager does not manage wlan0: $(nm_state wlan0)"
}

lab_teardown() {
  # The scenario's own settings put back first, while the service still runs.
  if [ -f /run/qmlab-cleanup ]; then
    bash /run/qmlab-cleanup
    rm -f /run/qmlab-cleanup
  fi
  $ctl stop >/dev/null 2>&1 || true
  lab_service_stop
  # The package's configuration, and the options the service stores, as installed.
  if [ -f /run/qmlab-quillmoord.conf ]; then
    cp /run/qmlab-quillmoord.conf /etc/quillmoor/quillmoord.conf
  fi
  rm -f /var/lib/quillmoor/hotspot-options.conf
  local ns pid
  for ns in $(ip netns list | awk '{ print $1 }'); do
    for pid in $(ip netns pids "$ns"); do kill -9 "$pid" 2>/dev/null; done
    ip netns del "$ns"
  done
  ip link del up0 2>/dev/null
  rm -f /run/qmlab-xfail-*
  true
}

# lab_service_stop: the service ends (its next client starts it again by activation).
lab_service_stop() {
  if [ -d /run/systemd/system ]; then
    systemctl stop quillmoord.service 2>/dev/null
  else
    pkill -x quillmoord 2>/dev/null
    lab_wait 10 bash -c '! pgrep -x quillmoord'
  fi
  true
}

# lab_cleanup COMMAND [ARGS...]: run by lab_teardown after the scenario however it ended, to
# put back what the scenario changed outside the service.
lab_cleanup() {
  printf '%q ' "$@" >>/run/qmlab-cleanup
  echo >>/run/qmlab-cleanup
}

# lab_configure KEY=VALUE...: the package's quillmoord.conf with these lines added, read by the
# service from its next start (it is stopped here); lab_teardown puts the package's file back.
lab_configure() {
  local conf=/etc/quillmoor/quillmoord.conf kv
  [ -f /run/qmlab-quillmoord.conf ] || cp "$conf" /run/qmlab-quillmoord.conf
  cp /run/qmlab-quillmoord.conf "$conf"
  for kv in "$@"; do
    echo "${kv%%=*} = ${kv#*=}" >>"$conf"
  done
  lab_service_stop
}

# lab_options SECURITY BAND: the security (wpa2, wpa2-wpa3) and band (2.4, 5) of the next
# start, stored by the service as the window's Settings box stores them. quillmoorctl has no
# verb for them: this is the lab's one call on the service's bus. A refusal's words go to
# standard error.
lab_options() {
  busctl call org.quillmoor.Quillmoor2 /org/quillmoor/Quillmoor2 org.quillmoor.Quillmoor2.Hotspot \
    Configure 'a{sv}' 3 idle_stop_minutes u 0 security s "$1" band s "$2"
}

# lab_journal: the service's lines with their times, from the journal (under --init hand the
# bus starts the service with the console as its output: nothing here then).
lab_journal() {
  journalctl -u quillmoord -o short-precise --no-pager 2>/dev/null
}

# lab_radio_to_ns IFACE NS: moves IFACE's radio into the namespace NS (made when missing).
lab_radio_to_ns() {
  local phy
  phy=$(phy_of "$1")
  ip netns list | grep -qw "$2" || ip netns add "$2"
  iw phy "$phy" set netns name "$2"
  in_ns "$2" ip link set lo up
}

# lab_client_start NS IFACE NAME [sae]: wpa_supplicant on IFACE in NS joins the hotspot (WPA2-PSK,
# or SAE with protected management frames), udhcpc asks for an address with the host name NAME.
lab_client_start() {
  local ns=$1 ifc=$2 name=$3 mode=${4:-psk} conf=/run/qmlab-$1-$2.conf
  if [ "$mode" = sae ]; then
    cat >"$conf" <<CONF
ctrl_interface=/run/wpa_supplicant-$ns
network={
  ssid="LabNet"
  key_mgmt=SAE
  sae_password="$lab_key"
  ieee80211w=2
}
CONF
  else
    cat >"$conf" <<CONF
ctrl_interface=/run/wpa_supplicant-$ns
network={
  ssid="LabNet"
  key_mgmt=WPA-PSK
  psk="$lab_key"
}
CONF
  fi
  # Its log (-f) tells each attempt to join.
  in_ns "$ns" wpa_supplicant -B -i "$ifc" -c "$conf" -P "/run/qmlab-wpa-$ns.pid" -t -f "/run/qmlab-wpa-$ns.log"
  in_ns "$ns" udhcpc -b -i "$ifc" -x "hostname:$name" -p "/run/qmlab-udhcpc-$ns.pid" -q -n -t 60 -T 1 \
    >/dev/null 2>&1 &
}
lab_client_associated() { in_ns "$1" wpa_cli -p "/run/wpa_supplicant-$1" -i "$2" status | grep -q 'wpa_state=COMPLETED'; }
lab_client_out() { ! lab_client_associated "$@"; }
lab_client_ip() { in_ns "$1" ip -4 -o addr show dev "$2" | awk '{ split($4, a, "/"); print a[1] }'; }

# lab_start_hotspot [ARGS...]: quillmoorctl start with the lab's name and key, sharing up0.
lab_start_hotspot() {
  echo "$lab_key" | $ctl start --name LabNet --max-clients 8 "$@"
}
