#!/usr/bin/env bash
# Nothing the viewer caused is left for the shell: in xterm as a VT340 (it
# answers the device attributes and draws sixel) on a virtual X display,
# the viewer is started from bash, brought to the main menu and ended with
# Esc, and the same shell then reads what the terminal still sends for a
# second (`read -t 1`). It must read nothing: every answer to what the
# viewer asked (the graphics queries at start, the colour registers put
# back at the end) was read by the viewer. Run as the terminal chooses
# (sixel here), and with QB_TERMINAL_GRAPHICS=kitty and text.
#
#   tests/terminal_leftovers_xvfb_test.sh ISSUE_DIR VIEWER
#
# Exit: 0 passed, 1 a check failed, 2 usage, 77 a tool is missing.
set -u

if (($# != 2)); then
  echo "usage: $0 ISSUE_DIR VIEWER" >&2
  exit 2
fi
source "$(dirname "$0")/xvfb_session.sh"
xvfb_needs Xvfb xterm xdotool

issue=$(realpath "$1")
viewer=$(realpath "$2")
out=${QB_XVFB_OUT:-$(mktemp -d /tmp/qb-leftovers-test.XXXXXX)}
mkdir -p "$out" || exit 1
xvfb_start 1280 1024

# run MODE: the viewer in xterm with QB_TERMINAL_GRAPHICS=MODE, ended by
# Esc at the main menu; $out/MODE/left holds what the shell read after it.
run() {
  local mode=$1 dir=$out/run-${1:-asked} xt win i
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -R "$issue/." "$dir/"
  printf '\001\000\000' >"$dir/qb-04.008"  # run count 1: no foreword
  cat >"$dir/run.sh" <<EOF
cd '$dir' || exit 1
QB_FRONTEND=terminal QB_AUDIO=0 QB_TERMINAL_GRAPHICS='$mode' '$viewer' -nogfx 2>'$dir/err'
echo \$? >'$dir/rc.tmp'
IFS= read -t 1 -r -d '' left
printf '%s' "\$left" >'$dir/left'
mv '$dir/rc.tmp' '$dir/rc'
EOF
  xterm -ti vt340 -geometry 120x40 -e bash --norc --noprofile "$dir/run.sh" &
  xt=$!
  owned+=("$xt")
  win=$(x xdotool search --sync --onlyvisible --pid "$xt" 2>/dev/null | head -n 1)
  if [[ -z $win ]]; then
    fail "${mode:-asked}: no xterm window"
    return
  fi
  # Esc until it ends: keys typed before the main menu may be read by
  # the screens before it.
  # (typed through the X server's test extension: xterm ignores sent events)
  sleep 2
  x xdotool windowfocus "$win" 2>/dev/null
  for ((i = 0; i < 20; i++)); do
    [[ -e $dir/rc.tmp || -e $dir/rc ]] && break
    x xdotool key Escape
    wait_until 1 test -e "$dir/rc.tmp"
  done
  wait_exit "$xt" 30 || fail "${mode:-asked}: the shell did not end"
  [[ "$(cat "$dir/rc" 2>/dev/null)" == 0 ]] || fail "${mode:-asked}: exit code $(cat "$dir/rc" 2>/dev/null), not 0"
  if [[ -s $dir/left ]]; then
    fail "${mode:-asked}: the shell read $(od -An -c "$dir/left" | tr -s ' ' | head -c 200) after the viewer ended"
  fi
}

run ""
run kitty
run text

if ((failures > 0)); then
  echo "$failures check(s) failed (files in $out)" >&2
  exit 1
fi
rm -rf "$out"
echo "terminal: nothing left for the shell (asked, kitty, text)"
