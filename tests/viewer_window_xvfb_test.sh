#!/usr/bin/env bash
# The viewer in a window on a virtual X display, ended as a reader ends it:
# Esc on the main menu fades the farewell screen in, and the window keeps
# showing it after the program has ended (5 s later it is still there),
# until a key, which ends the process with the program's exit code, 0.
# Its SOUND.CFG names a card at a port the virtual PC has none at: the
# message the window showed for a moment is on standard error at the end.
#
#   tests/viewer_window_xvfb_test.sh ISSUE_DIR VIEWER
#
# Runs in a copy of the issue whose run count is past the first run (no
# foreword). The window's class must be the desktop entry's StartupWMClass.
# Exit: 0 passed, 1 a check failed, 2 usage, 77 a tool is missing.
set -u

if (($# != 2)); then
  echo "usage: $0 ISSUE_DIR VIEWER" >&2
  exit 2
fi
source "$(dirname "$0")/xvfb_session.sh"
xvfb_needs Xvfb xdotool import convert evilwm

issue=$(realpath "$1")
viewer=$(realpath "$2")
out=${QB_XVFB_OUT:-$(mktemp -d /tmp/qb-viewer-window-test.XXXXXX)}
mkdir -p "$out/issue" || exit 1
cp -R "$issue/." "$out/issue/"
printf '\001\001\000' >"$out/issue/qb-04.008"  # run count 1, fading on, font 0
printf '\004\000\060\002\007\001\104\254' >"$out/issue/SOUND.CFG"  # Sound Blaster 16 at 230h
xvfb_start 1600 1200 --wm

(cd "$out/issue" && exec env QB_FRONTEND=window QB_AUDIO=0 "$viewer" -nogfx) >"$out/program.log" 2>"$out/program.err" &
prog=$!
owned+=("$prog")
win=$(x xdotool search --sync --onlyvisible --pid "$prog" 2>/dev/null | head -n 1)
if [[ -z $win ]]; then
  fail "no window appeared (see $out/program.log)"
  exit 1
fi

shot() { x import -window root "$out/$1.png" 2>>"$out/import.log"; }
# The farewell screen: its cyan lines (attribute 3 through the default
# DAC), and nothing below them (the screen's lower half black but for the
# window's border).
shows_farewell() {
  shot farewell && lots_of '#00aaaa' "$out/farewell.png" 2000 &&
    lots_of '#000000' "$out/farewell.png" $((1600 * 600 * 99 / 100)) 1600x600+0+600
}
# The main menu, faded in: its highlight bar (light grey).
shows_menu() { shot menu && lots_of '#aaaaaa' "$out/menu.png" 5000; }
title_says_ended() { x xdotool getwindowname "$win" 2>/dev/null | grep -q -F "ended, press a key"; }

wait_until 30 shows_menu || fail "the main menu did not show (see $out/menu.png)"
# The window's class is the desktop entry's StartupWMClass, so docks know it.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../packaging/quillbyte.desktop")
if [[ -z $wm_class ]]; then
  fail "the desktop entry has no StartupWMClass"
elif ! x xdotool search --class "^${wm_class//./\\.}\$" 2>/dev/null | grep -q -x -F "$win"; then
  fail "the window's class is not the desktop entry's StartupWMClass $wm_class"
fi
x xdotool mousemove --window "$win" 20 20
x xdotool windowfocus "$win"
x xdotool key Escape
if wait_until 20 title_says_ended && wait_until 10 shows_farewell; then
  sleep 5  # the time a reader takes: the screen must still be there
  kill -0 "$prog" 2>/dev/null || fail "the program's window went without a key"
  shows_farewell || fail "5 s after the end the farewell screen is gone (see $out/farewell.png)"
  echo "screenshot (farewell, 5 s after the end): $out/farewell.png"
  x xdotool key Return
  if wait_exit "$prog" 15; then
    ((RC == 0)) || fail "the viewer's process ended with exit code $RC, not 0"
    grep -q -x -F "quillbyte: Error Initializing the Sound System." "$out/program.err" ||
      fail "the sound system's message is not on standard error (see $out/program.err)"
  else
    fail "a key did not close the window"
  fi
else
  fail "after Esc on the main menu the farewell screen did not stay (see $out/farewell.png)"
fi

if ((failures > 0)); then
  echo "$failures check(s) failed (files in $out)" >&2
  exit 1
fi
echo "viewer window: the farewell screen stays until a key, exit code 0"
