#!/bin/bash
# The whole viewer: CPU share of one core while it sits at the main menu for
# 20 s with music playing, peak resident memory, start-up time, and start-up
# with huge data files. Runs the
# release viewer of BUILD_DIR on a copy of its issue: the window front end on
# SDL's dummy video driver, the terminal front end under tmux, both with the
# null audio sink (QB_AUDIO=null) and -nogfx (the opening pictures wait for a
# key). Prints table rows like qb_bench's.
# usage: bench/viewer/viewer_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
viewer="$build/viewer/quillbyte"
issue=$(mktemp -d /tmp/qb-viewer-bench-XXXXXX)
huge=$(mktemp -d /tmp/qb-viewer-bench-huge-XXXXXX)
socket="qb-viewer-bench-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -n "${window_pid:-}" ] && kill "$window_pid" 2>/dev/null || true
  rm -rf "$issue" "$huge"
}
trap cleanup EXIT

cp -r "$build/issue4/." "$issue/"
[ -e "$issue/qb-04.006" ] || { echo "viewer_bench: $build/issue4 has no qb-04.006 (build the issue first)" >&2; exit 1; }
# Run count 1 already: the foreword, shown on the first run, waits for Esc.
printf '\001' | dd of="$issue/qb-04.008" bs=1 count=1 conv=notrunc 2>/dev/null

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, all threads
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
# CPU share over the measured seconds, and the verdict for under 3%.
measure() {
  local pid=$1 name=$2 t0 t1 share kb
  t0=$(cpu_ticks "$pid")
  sleep "$seconds"
  t1=$(cpu_ticks "$pid")
  kb=$(peak_kb "$pid")
  share=$(awk -v d=$((t1 - t0)) -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.3f", d / hz / s }')
  row "viewer at the main menu with music, $name: CPU share of a core" "$share" "< 0.03" \
    "$(awk -v x="$share" 'BEGIN { print (x < 0.03) ? "met" : "NOT MET" }')" "$((t1 - t0)) ticks in ${seconds} s"
  row "viewer peak resident memory, $name (MB)" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" "< 48" \
    "$(awk -v k="$kb" 'BEGIN { print (k / 1024 < 48) ? "met" : "NOT MET" }')" "VmHWM ${kb} kB"
}

echo
echo "Music: the issue's module qb-04.006."
row measure value goal met notes
row --- --- --- --- ---

# Terminal front end under tmux: the menu's first item shows it is up.
start=$(now_ms)
tmux -L "$socket" new-session -d -x 80 -y 25 \
  "cd '$issue' && QB_FRONTEND=terminal QB_AUDIO=null exec '$viewer' -nogfx"
pid=$(tmux -L "$socket" list-panes -F '#{pane_pid}')
menu_ms=
for _ in $(seq 1 1000); do
  if tmux -L "$socket" capture-pane -p | grep -q "Assorted Articles"; then menu_ms=$(( $(now_ms) - start )); break; fi
  sleep 0.01
done
[ -n "$menu_ms" ] || { echo "the terminal viewer did not reach the main menu" >&2; exit 1; }
measure "$pid" "terminal (tmux)"
tmux -L "$socket" send-keys Escape
for _ in $(seq 1 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
tmux -L "$socket" kill-server 2>/dev/null || true

# Window front end on SDL's dummy driver: no screen to read, so the menu is
# taken to be up after three times the terminal's start-up.
(cd "$issue" && QB_FRONTEND=window SDL_VIDEODRIVER=dummy QB_AUDIO=null exec "$viewer" -nogfx >/dev/null) &
window_pid=$!
sleep "$(awk -v ms="$menu_ms" 'BEGIN { printf "%.2f", 3 * ms / 1000 + 0.5 }')"
kill -0 "$window_pid" 2>/dev/null || { echo "the window viewer did not start" >&2; exit 1; }
measure "$window_pid" "window (SDL dummy)"
kill -TERM "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=

# Start-up: headless runs on the virtual clock, where the program's own waits
# (delays, fades, retraces) take no time, so its run from start to the menu
# and out (Esc) is the start-up work alone; the best of five.
best=
for _ in 1 2 3 4 5; do
  t=$(now_ms)
  (cd "$issue" && QB_FRONTEND=headless QB_AUDIO=0 QB_KEYS=Esc "$viewer" -nogfx >/dev/null)
  t=$(( $(now_ms) - t ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
row "start to main menu with -nogfx, the program's waits left out (ms)" "$best" - - \
  "terminal, waits included: ${menu_ms} ms"

# Start-up with the pictures on when the data files are huge: the start-up
# music a 2 GB sparse file whose form claims FFFFFFFFh bytes, the title
# picture a 2 GB sparse file of zeros. The same headless run as on the
# shipped files, which it is compared with; the best of three each.
cp -r "$issue/." "$huge/"
printf '\xff\xff\xff\xff' | dd of="$huge/qb-04.006" bs=1 seek=4 count=4 conv=notrunc 2>/dev/null
truncate -s 2G "$huge/qb-04.006"
rm "$huge/qb-04.007"
truncate -s 2G "$huge/qb-04.007"
startup_ms() {
  local best= t
  for _ in 1 2 3; do
    t=$(now_ms)
    (cd "$1" && QB_FRONTEND=headless QB_AUDIO=0 QB_KEYS="wait:3000 Enter wait:1500 Esc" "$viewer" >/dev/null)
    t=$(( $(now_ms) - t ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
shipped_ms=$(startup_ms "$issue")
huge_ms=$(startup_ms "$huge")
row "start-up with a 2 GB module (form size FFFFFFFFh) and a 2 GB title picture of zeros, pictures on (ms)" \
  "$huge_ms" "< 250" "$( [ "$huge_ms" -lt 250 ] && echo met || echo "NOT MET")" \
  "the shipped files: ${shipped_ms} ms; waits left out"
