#!/usr/bin/env bash
# Runs a program in the window front end on a virtual X display and checks
# what the reader gets: a 4:3 picture letterboxed in any window shape (also
# after a burst of resizes), Alt+Enter to full screen and back (also pressed
# quickly in a row, and back to the window's earlier size and place), Esc
# ending the program with its last screen kept until a key or a click, the
# window's close button ending it too, a sound device that goes away and
# comes back, and a full-screen request nobody grants.
#
#   tests/window_xvfb_test.sh COMMAND [ARG...]
#   e.g. tests/window_xvfb_test.sh build/tools/qbtool/qbtool testcard
#
# The program must end on Esc with exit code 0 and show a picture that
# reaches both side edges of the screen (the test card does).
# Needs: apt-get install -y xvfb xauth xdotool imagemagick evilwm
# (evilwm: full screen on X11 is the window manager's job.)
# Screenshots and logs go to $QB_XVFB_OUT, default a new directory in /tmp.
# With a sanitizer build set ASAN_OPTIONS=detect_leaks=0: SDL's D-Bus and X
# input-method setup leave a few allocations behind at exit.
# Exit: 0 passed, 1 a check failed, 2 usage, 77 a tool is missing.
set -u

if (($# == 0)); then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi
source "$(dirname "$0")/xvfb_session.sh"
xvfb_needs Xvfb xdotool import convert evilwm

SCREEN_W=1600
SCREEN_H=1200
out=${QB_XVFB_OUT:-$(mktemp -d /tmp/qb-window-test.XXXXXX)}
mkdir -p "$out" || exit 1
log=$out/program.log
: >"$log"
prog=
xvfb_start "$SCREEN_W" "$SCREEN_H" --wm

start_program() {
  QB_FRONTEND=window QB_AUDIO=0 "$@" >>"$log" 2>&1 &
  prog=$!
  owned+=("$prog")
}

# Prints the program's window id once it is up.
find_window() {
  x xdotool search --sync --onlyvisible --pid "$prog" 2>/dev/null | head -n 1
}

# Sets WX WY WW WH: the window's place and size on the screen.
geometry() {
  local key value
  WX=0 WY=0 WW=0 WH=0
  while IFS='=' read -r key value; do
    case $key in
      X) WX=$value ;;
      Y) WY=$value ;;
      WIDTH) WW=$value ;;
      HEIGHT) WH=$value ;;
    esac
  done < <(x xdotool getwindowgeometry --shell "$1" 2>/dev/null)
}

# wait_geometry WINDOW W H: waits until the window has that size.
wait_geometry() {
  local i
  for ((i = 0; i < 50; i++)); do
    geometry "$1"
    ((WW == $2 && WH == $3)) && return 0
    sleep 0.1
  done
  return 1
}

# placed_at WINDOW X,Y: the window's top left corner is there.
placed_at() {
  geometry "$1"
  [[ "$WX,$WY" == "$2" ]]
}

focus() {
  x xdotool mousemove --window "$1" 20 20  # the window manager focuses what the pointer is in
  x xdotool windowfocus "$1"
}

# Waits for the program to end; sets RC (or fails after `seconds`).
program_exit() { wait_exit "$prog" "$1"; }

# The program's output has TEXT.
logged() { grep -q -F -e "$1" "$log"; }
# The window's title says the program has ended and its screen is kept.
title_says_ended() { x xdotool getwindowname "$1" 2>/dev/null | grep -q -F "ended, press a key"; }

# end_with_escape WINDOW [WHEN] [HOW]: Esc must end the program: its last
# screen stays (the window titled so) until a key (HOW: key, default) or a
# click (HOW: click), and the exit code is 0.
end_with_escape() {
  focus "$1"
  x xdotool key Escape
  if ! wait_until 15 title_says_ended "$1"; then
    fail "the program did not end after Esc${2-} (or its window went with it)"
    program_exit 15
    return
  fi
  kill -0 "$prog" 2>/dev/null || fail "the window went at the end${2-}, without a key"
  if [[ ${3-key} == click ]]; then
    x xdotool mousemove --window "$1" 50 50 click 1
  else
    x xdotool key space
  fi
  if program_exit 15; then
    ((RC == 0)) || fail "the program ended with exit code $RC after Esc${2-}"
  else
    fail "the last screen did not let go on a ${3-key}${2-}"
  fi
}

# The largest 4:3 area centred in a w x h window, as the front end shows it.
expected_area() {
  AW=$1 AH=$((($1 * 3 + 2) / 4))
  if ((AH > $2)); then
    AH=$2 AW=$((($2 * 4 + 1) / 3))
  fi
  AX=$((($1 - AW) / 2)) AY=$((($2 - AH) / 2))
}

# picture_problem SHOT: empty when the screenshot shows the picture inside
# the window's 4:3 area and spanning its width, else what is wrong.
picture_problem() {
  local shot=$1 box bw bh bx by within=2
  box=$(x convert "$shot" -crop "${WW}x${WH}+${WX}+${WY}" +repage -fuzz 3% -trim -format '%w %h %X %Y' info: 2>/dev/null)
  read -r bw bh bx by <<<"${box//+/}"
  if [[ -z ${by:-} ]] || ((bw <= 1)); then  # an all-black crop trims to one pixel
    echo "the window is black"
    return
  fi
  expected_area "$WW" "$WH"
  if ((bw < AW - within || bw > AW + within || bx < AX - within || bx > AX + within)); then
    echo "the picture spans ${bw}px from x=$bx; a 4:3 area of ${AW}x${AH} spans ${AW}px from x=$AX"
  elif ((by < AY - within || by + bh > AY + AH + within)); then
    echo "the picture's rows $by..$((by + bh)) leave the 4:3 area's rows $AY..$((AY + AH))"
  fi
}

# check_picture NAME WINDOW: screenshots the screen until the picture is
# right, for a few seconds (it may be fading in, or not yet redrawn after a
# resize), and fails with what was wrong last.
check_picture() {
  local name=$1 win=$2 shot=$out/$1.png problem i
  for ((i = 0; i < 25; i++)); do
    geometry "$win"
    x import -window root "$shot" 2>>"$out/import.log" || true
    problem=$(picture_problem "$shot")
    [[ -z $problem ]] && break
    sleep 0.2
  done
  echo "screenshot ($name, window ${WW}x${WH}): $shot"
  [[ -z $problem ]] || fail "$name: $problem"
}

# 1. Start, letterboxing, full screen, Esc.
start_program "$@"
win=$(find_window)
if [[ -z $win ]]; then
  fail "no window appeared (see $log)"
  exit 1
fi
geometry "$win"
start_w=$WW start_h=$WH
if ((start_w * 3 != start_h * 4 || start_w % 640 != 0)); then
  fail "the window starts at ${start_w}x${start_h}, not a multiple of 640x480"
fi
check_picture start "$win"

for size in "1400 700" "1000 1000"; do
  read -r w h <<<"$size"
  x xdotool windowsize "$win" "$w" "$h"
  if wait_geometry "$win" "$w" "$h"; then
    check_picture "window-${w}x${h}" "$win"
  else
    fail "the window did not take the size ${w}x${h} (it is ${WW}x${WH})"
  fi
done
x xdotool windowsize "$win" "$start_w" "$start_h"
wait_geometry "$win" "$start_w" "$start_h" || fail "the window did not go back to ${start_w}x${start_h}"

focus "$win"
geometry "$win"
place="$WX,$WY"
x xdotool key alt+Return
if wait_geometry "$win" "$SCREEN_W" "$SCREEN_H"; then
  check_picture fullscreen "$win"
  x xdotool key alt+Return
  if wait_geometry "$win" "$start_w" "$start_h"; then
    wait_until 5 placed_at "$win" "$place" || fail "windowed again, the window is at $WX,$WY, not at $place"
    check_picture windowed "$win"
  else
    fail "Alt+Enter again left the window at ${WW}x${WH}, not ${start_w}x${start_h}"
  fi
else
  fail "Alt+Enter did not make the window full screen (it is ${WW}x${WH})"
fi

# A burst of sizes, as dragging a corner makes, one below the window's
# smallest (320x240): the last one counts.
for size in "700 300" "1500 1100" "100 100" "900 600" "1300 500"; do
  read -r w h <<<"$size"
  x xdotool windowsize "$win" "$w" "$h"
done
if wait_geometry "$win" 1300 500; then
  check_picture burst-1300x500 "$win"
else
  fail "after a burst of sizes the window is ${WW}x${WH}, not 1300x500"
fi

# Alt+Enter again and again, each press once the last has shown: full
# screen and back to the size the window had, with the picture right.
# (Presses faster than the window manager answers race SDL's X11 keyboard:
# it can take Alt for released and pass Enter on alone.)
focus "$win"
for want in "$SCREEN_W $SCREEN_H" "1300 500" "$SCREEN_W $SCREEN_H" "1300 500"; do
  read -r w h <<<"$want"
  x xdotool key alt+Return
  if ! wait_geometry "$win" "$w" "$h"; then
    fail "Alt+Enter left the window at ${WW}x${WH}, not ${w}x${h}"
    break
  fi
done
check_picture windowed-again "$win"

end_with_escape "$win"

# 2. The window's close button: the window manager asks the window to close
# (WM_DELETE_WINDOW), as evilwm's Ctrl+Alt+Esc does.
start_program "$@"
win=$(find_window)
if [[ -z $win ]]; then
  fail "no window appeared the second time (see $log)"
else
  focus "$win"
  x xdotool key ctrl+alt+Escape
  if program_exit 15; then
    ((RC == 0)) || fail "the program ended with exit code $RC after its window was closed"
  else
    fail "the program did not end after its window was closed"
  fi
fi

# 3. The sound device goes away under the program and comes back. SDL's disk
# driver plays into a file; when writing fails (/dev/full) SDL takes the
# device for lost. The picture must stay, the program must try the device
# again and play once it can, and still end on Esc.
if [[ -c /dev/full ]]; then
  audio_device=$out/audio-device audio_file=$out/audio.raw
  rm -f "$audio_file"
  ln -sfn /dev/full "$audio_device"
  start_program env QB_AUDIO=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$audio_device" "$@"
  win=$(find_window)
  if [[ -z $win ]]; then
    fail "no window appeared with the disk audio driver (see $log)"
  else
    wait_until 10 logged "sound device went away" || fail "the lost sound device went unnoticed (see $log)"
    check_picture audio-lost "$win"
    ln -sfn "$audio_file" "$audio_device"
    wait_until 10 logged "playing again" || fail "the program did not take the sound device back (see $log)"
    wait_until 5 test -s "$audio_file" || fail "nothing played into the sound device once it was back"
    check_picture audio-back "$win"
    end_with_escape "$win" ", its sound device lost and back" click
  fi
else
  echo "no /dev/full: the lost sound device is not tried"
fi

# 4. No window manager to answer: a full-screen request is never granted
# (any window manager may refuse one). The window keeps its size and the
# picture stays laid out in it, not at the size that was asked for; a second
# Alt+Enter leaves it right too.
stop "$wm"
wm=
start_program "$@"
win=$(find_window)
if [[ -z $win ]]; then
  fail "no window appeared without a window manager (see $log)"
else
  # Not 4:3, so that a picture laid out for the whole screen shows as one.
  x xdotool windowsize "$win" 1400 700
  wait_geometry "$win" 1400 700 || fail "without a window manager the window did not take the size 1400x700"
  size="${WW}x${WH}"
  x xdotool windowfocus "$win"
  x xdotool key alt+Return
  check_picture refused-fullscreen "$win"
  [[ "${WW}x${WH}" == "$size" ]] || fail "without a window manager the window went from $size to ${WW}x${WH}"
  x xdotool key alt+Return
  check_picture refused-then-windowed "$win"
  end_with_escape "$win" ", with no window manager"
fi

echo "logs: $out"
if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "window front end checks passed"
