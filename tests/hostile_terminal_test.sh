#!/usr/bin/env bash
# The viewer on terminals that answer absurd sizes -- a cell of 999999 or of
# 1000 pixels square, a window of 65535 pixels square in one cell -- draws
# text, as on a terminal that cannot draw images, runs to its farewell and
# exits 0 within 256 MB (the sanitizers' own memory included); on one that
# answers well it draws the picture, also within that.
# usage: hostile_terminal_test.sh ISSUE_DIR QB_HOSTILE_TERMINAL VIEWER
set -u
issue=$(realpath "$1") terminal=$(realpath "$2") viewer=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$issue/." "$work/"
export QB_FRONTEND=terminal QB_AUDIO=0
status=0
#        cols rows xpix  ypix  answer
while read -r cols rows xpix ypix answer; do
  printf '\001\000\000' >"$work/qb-04.008"  # counted once: no foreword
  echo "$cols x $rows cells, $xpix x $ypix pixels, answering $answer"
  (cd "$work" && "$terminal" "$cols" "$rows" "$xpix" "$ypix" 256 "$answer" -- "$viewer" -nosnd -nogfx) || status=1
done <<'CASES'
80 25 0 0 \e[6;999999;999999t\e[?62;4c
80 25 0 0 \e[6;1000;1000t\e[?62;4c
1 1 65535 65535 \e[?62;4c
100 30 1000 600 \e[6;20;10t\e[?62;4c
CASES
exit "$status"
