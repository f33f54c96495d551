#!/usr/bin/env bash
# The viewer in a terminal that draws sixel images (xterm as a VT340, on a
# virtual X display): the terminal front end finds that out by asking and
# draws the monitor's picture, so the screen font the reader chose shows.
# The main menu is shown once in the stored font 0 and once in the built-in
# font, each shot in xterm and as the headless front end saves it. The
# terminal's picture, scaled back by the terminal's own rule (each pixel
# the source pixel it lands on), must be the headless one but for a few
# pixels, and far from the other font's; the margins beside it are black,
# not the terminal's background. Esc then ends the viewer with exit code 0.
#
#   tests/terminal_sixel_xvfb_test.sh ISSUE_DIR VIEWER
#
# Exit: 0 passed, 1 a check failed, 2 usage, 77 a tool is missing.
set -u

if (($# != 2)); then
  echo "usage: $0 ISSUE_DIR VIEWER" >&2
  exit 2
fi
source "$(dirname "$0")/xvfb_session.sh"
xvfb_needs Xvfb xterm xdotool import convert compare

issue=$(realpath "$1")
viewer=$(realpath "$2")
out=${QB_XVFB_OUT:-$(mktemp -d /tmp/qb-sixel-test.XXXXXX)}
mkdir -p "$out" || exit 1
xvfb_start 1280 1024
backdrop='#203040'  # xterm's background: where the picture ends

# shot_menu FONT: the main menu with that font stored, saved headless into
# $out/native-FONT.png, shot in xterm into $out/xterm-FONT.png (the
# picture alone), and ended with Esc.
shot_menu() {
  local font=$1 dir=$out/issue-$1 xt win shot=$out/window-$1.png
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -R "$issue/." "$dir/"
  local prefs="\\001\\000\\00$font"  # run count 1, no fading, the font
  printf "$prefs" >"$dir/qb-04.008"
  (cd "$dir" && QB_FRONTEND=headless QB_AUDIO=0 QB_KEYS="wait:6000" QB_SCREENSHOT="$out/native-$font.png" \
    "$viewer" -nogfx >"$dir/native.log" 2>&1)
  printf "$prefs" >"$dir/qb-04.008"  # the same run count shown
  rm -f "$dir/rc"
  xterm -ti vt340 -geometry 160x50 -bg "$backdrop" -fg white \
    -e sh -c "cd '$dir' && QB_FRONTEND=terminal QB_AUDIO=0 '$viewer' -nogfx 2>'$dir/err'; echo \$? >'$dir/rc'" &
  xt=$!
  owned+=("$xt")
  win=$(x xdotool search --sync --onlyvisible --pid "$xt" 2>/dev/null | head -n 1)
  if [[ -z $win ]]; then
    fail "font $font: no xterm window"
    return
  fi
  # The highlight bar's grey as sixel gives it (67%): text would be #AAAAAA.
  menu_shown() { x import -window "$win" "$shot" 2>>"$out/import.log" && lots_of '#ABABAB' "$shot" 2000; }
  wait_until 60 menu_shown || fail "font $font: the main menu's highlight bar never showed in pixels (see $shot)"
  picture_crop "$shot" || return
  x convert "$shot" -crop "$crop" +repage "$out/xterm-$font.png"
  # The margins are the monitor's black, not the terminal's background.
  lots_of '#000000' "$shot" $((margin_w * margin_h)) "${margin_w}x$margin_h+2+2" ||
    fail "font $font: the margin beside the picture is not black (see $shot)"
  echo "screenshot (font $font): $shot"
  x xdotool windowfocus "$win"
  x xdotool key --window "$win" Escape
  wait_exit "$xt" 30 || fail "font $font: the viewer did not end on Esc"
  [[ "$(cat "$dir/rc" 2>/dev/null)" == 0 ]] || fail "font $font: exit code $(cat "$dir/rc" 2>/dev/null), not 0"
}

# picture_crop SHOT: where the viewer put its picture in xterm's window (a
# 2-pixel border around 160x50 cells), laid out as the viewer lays it out:
# 4:3 as large as the cells but the last row allow, centred by whole cells.
# Sets crop (WxH+X+Y) and the left margin's size (margin_w, margin_h).
picture_crop() {
  local size w h cw ch width height cells_w cells_h left top
  size=$(x convert "$1" -format '%w %h' info:) || return 1
  read -r w h <<<"$size"
  cw=$(((w - 4) / 160)) ch=$(((h - 4) / 50))
  width=$((160 * cw < 49 * ch * 4 / 3 ? 160 * cw : 49 * ch * 4 / 3))
  height=$((width * 3 / 4))
  cells_w=$(((width + cw - 1) / cw)) cells_h=$(((height + ch - 1) / ch))
  left=$(((160 - cells_w) / 2)) top=$(((49 - cells_h) / 2))
  crop="${width}x$height+$((2 + left * cw))+$((2 + top * ch))"
  margin_w=$((left * cw)) margin_h=$((49 * ch))
  ((margin_w > 0)) || { fail "no margin beside the picture in a ${w}x$h window"; return 1; }
}

# differing TERMINAL NATIVE: how many pixels of the terminal's picture are
# not the native screenshot's, scaled as the terminal scales.
differing() {
  local size w h
  size=$(x convert "$1" -format '%w %h' info:) || return 1
  read -r w h <<<"$size"
  x convert -size "${w}x$h" xc: "$2" -fx "v.p{floor(i*v.w/$w),floor(j*v.h/$h)}" "$out/scaled.png" || return 1
  x compare -metric AE -fuzz 5% "$1" "$out/scaled.png" null: 2>&1
}

shot_menu 0
shot_menu 6
if ((failures == 0)); then
  same0=$(differing "$out/xterm-0.png" "$out/native-0.png")
  same6=$(differing "$out/xterm-6.png" "$out/native-6.png")
  other=$(differing "$out/xterm-0.png" "$out/native-6.png")
  echo "pixels unlike the native picture: font 0 $same0, built-in $same6; font 0 against the built-in $other"
  if ! [[ $same0 =~ ^[0-9]+$ && $same6 =~ ^[0-9]+$ && $other =~ ^[0-9]+$ ]]; then
    fail "could not compare the pictures"
  elif ((same0 > 1000 || same6 > 1000)); then
    fail "the terminal's picture is not the native one"
  elif ((other < 5 * (same0 > same6 ? same0 : same6) || other < 2000)); then
    fail "the two fonts look alike in the terminal"
  fi
fi

if ((failures > 0)); then
  echo "$failures check(s) failed (files in $out)" >&2
  exit 1
fi
rm -rf "$out"/issue-*  # the shots stay to look at
echo "sixel terminal: the picture with its fonts"
