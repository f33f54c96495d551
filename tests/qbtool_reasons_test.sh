#!/bin/bash
# Every way a qbtool command fails says why on stderr, with a non-zero exit:
# the programs' own failures too (an I/O error report on the PC's unseen
# screen, a damaged file), not only the tool's.
#   usage: qbtool_reasons_test.sh QBTOOL ISSUE_DIR
set -uo pipefail
qbtool=$1 issue=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0
cd "$work" || exit 1
head -c 300 "$issue/qb-04.005" >short.mod
head -c 100 "$issue/qb-04.007" >short.gif
failed=0
# command line | what stderr says
while IFS='|' read -r args says; do
  read -ra argv <<<"$args"
  "$qbtool" "${argv[@]}" >/dev/null 2>err
  rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "FAIL: qbtool $args succeeded"
    failed=1
  elif ! grep -qF -- "$says" err; then
    echo "FAIL: qbtool $args (exit $rc) said \"$(cat err)\", not \"$says\""
    failed=1
  fi
done <<'CASES'
article A 10|I/O error 2 (file not found) on qb-04.004
article A x|LIMIT must be a number
module short.mod --wav out.wav --seconds 1|damaged
module none.mod --wav out.wav --seconds 1|cannot read "none.mod"
module short.mod --wav out.wav --seconds 0|--seconds takes a number
fm none.hsc --wav out.wav --seconds 1|cannot read "none.hsc"
icon short.gif 48 --png out.png|the picture has errors
gif none|no file none.gif
datapic none 0|no file none
ansi none|cannot open none
font none 1 --png out.png|no font file none
cfg none|cannot read "none"
gif short.gif --png no/such/dir/out.png|no/such/dir/out.png
nosuchcommand|unknown command "nosuchcommand"
CASES
((failed)) || echo "every failure said why"
exit "$failed"
