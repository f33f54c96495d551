#!/usr/bin/env bash
# Saves at the same time: three setup processes at once save SOUND.CFG, a
# hundred times over, in one directory. Each save must say it was saved, the
# file must end whole, and no temporary file may be left behind.
# usage: setup_concurrent_test.sh SETUP
set -u
setup=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export QB_FRONTEND=headless QB_AUDIO=0 QB_KEYS="Down Enter"
bad=0
for round in $(seq 1 100); do
  for i in 1 2 3; do "$setup" >"out.$i" 2>&1 & done
  wait
  for i in 1 2 3; do
    grep -q -F "Setup file saved." "out.$i" || { bad=$((bad + 1)); [ "$bad" -le 3 ] && cat "out.$i" >&2; }
  done
done
rm -f out.*
status=0
[ "$bad" -eq 0 ] || { echo "FAIL: $bad of 300 saves did not say they were saved" >&2; status=1; }
[ "$(od -An -tx1 SOUND.CFG | tr -d ' \n')" = "010020020701803e" ] ||
  { echo "FAIL: SOUND.CFG is not the record saved: $(od -An -tx1 SOUND.CFG)" >&2; status=1; }
left=$(ls -A | grep -v -x SOUND.CFG)
[ -z "$left" ] || { echo "FAIL: left behind: $left" >&2; status=1; }
[ "$status" -eq 0 ] && echo "300 saves, three at a time: every one saved, SOUND.CFG whole, nothing left behind"
exit "$status"
