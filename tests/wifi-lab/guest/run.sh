#!/bin/bash
# Runs inside the lab VM once the system is up: installs the package, then each scenario named in
# qmlab_scenarios, one after another, each on freshly made radios. Writes to the results share:
#   results   one line per scenario: NAME passed|FAILED|xfail SECONDS
#   <name>.log     the scenario's output, timings   NAME KEY SECONDS lines from lab_time
# and powers the VM off.
. /run/qmlab.env
out=/run/qmlab-out
lab=$qmlab_dir/tests/wifi-lab/guest
export QMLAB_OUT=$out QMLAB_DIR=$qmlab_dir
. "$lab/lib.sh"
exec >>"$out/console.log" 2>&1
echo "qmlab: up after $(cut -d' ' -f1 /proc/uptime) s (init: ${qmlab_init})"

finish() {
  sync
  echo o >/proc/sysrq-trigger
  sleep 30
}

deb=$(ls "$qmlab_dir"/build/default/packages/quillmoor_*.deb 2>/dev/null | head -n 1)
t=$(lab_now)
python3 -c pass
echo "python3-start $(lab_since "$t")" >>"$out/timings"
t=$(lab_now)
/bin/true
echo "true-start $(lab_since "$t")" >>"$out/timings"
t0=$(lab_now)
if ! dpkg --force-unsafe-io -i "$deb" >"$out/install.log" 2>&1; then
  echo "install FAILED 0" >>"$out/results"
  finish
fi
echo "install $(lab_since "$t0")" >>"$out/timings"

for name in ${qmlab_scenarios//,/ }; do
  script=$(ls "$lab"/scenarios/*-"$name".sh 2>/dev/null | head -n 1)
  if [ -z "$script" ]; then
    echo "$name FAILED 0 (no such scenario)" >>"$out/results"
    continue
  fi
  lab_reset >"$out/$name.log" 2>&1
  t=$(lab_now)
  rc=0
  QMLAB_SCENARIO=$name timeout 300 bash -e "$script" >>"$out/$name.log" 2>&1 || rc=$?
  took=$(lab_since "$t")
  result=FAILED reason=
  if [ "$rc" = 0 ]; then
    result=passed
  elif [ -f "/run/qmlab-xfail-$name" ]; then
    result=xfail reason=" $(cat "/run/qmlab-xfail-$name")"
  fi
  echo "$name $result $took$reason" >>"$out/results"
  lab_teardown >>"$out/$name.log" 2>&1
done
finish
