#!/bin/bash
# The viewer in a real window, on a virtual X display with no GPU (Xvfb:
# OpenGL there is Mesa's llvmpipe): CPU share of one core while an article
# scrolls in a 1280x960 window (as the window draws by default, and with
# SDL's software renderer), key to screen at the main menu, the sound's
# queue and gaps through SDL's disk audio driver (also on two busy cores),
# and peak resident memory. Runs the release viewer of BUILD_DIR on a copy of
# its issue with -nogfx. Prints table rows like qb_bench's.
# usage: bench/viewer/window_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-10}
viewer=$build/viewer/quillbyte
qbtool=$build/tools/qbtool/qbtool
keylatency=$build/bench/keylatency
cuelatency=$build/bench/cuelatency
issue=$(mktemp -d /tmp/qb-window-bench-XXXXXX)
pid= xvfb= busy=()
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  for b in "${busy[@]}"; do kill "$b" 2>/dev/null || true; done
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$issue"
}
trap cleanup EXIT
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "window_bench: needs $tool (scripts/packages.sh bench)" >&2; exit 1; }
done
[ -x "$keylatency" ] || { echo "window_bench: $keylatency is not built (libxtst-dev)" >&2; exit 1; }
[ -x "$cuelatency" ] || { echo "window_bench: $cuelatency is not built (libxtst-dev)" >&2; exit 1; }

cp -r "$build/issue4/." "$issue/"
# Run count 1 already: the foreword, shown on the first run, waits for Esc.
printf '\001' | dd of="$issue/qb-04.008" bs=1 count=1 conv=notrunc 2>/dev/null

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$issue/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [ -s "$issue/display" ] && break; sleep 0.1; done
export DISPLAY=:$(tr -dc 0-9 <"$issue/display")

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }  # user + system, all threads
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
verdict() { awk -v x="$1" -v g="$2" 'BEGIN { print (x <= g) ? "met" : "NOT MET" }'; }

# What the viewer is started through: nothing, or (fake_gpu) a mount
# namespace of its own whose /dev has a GPU's device file more, so that the
# machine looks as if it had a GPU to the viewer alone.
launcher=()
fake_gpu() {
  mkdir -p "$issue/dev/u" "$issue/dev/w"
  launcher=(unshare -m --propagation private sh -c "mount -t overlay overlay -o \
    lowerdir=/dev,upperdir=$issue/dev/u,workdir=$issue/dev/w /dev && mkdir -p /dev/dri && : >/dev/dri/renderD128 &&
    exec \"\$@\"" sh)
}

# Starts the viewer in a 1280x960 window with the given settings and waits
# for the main menu (its fade-in over); sets pid and win.
start_viewer() {
  (cd "$issue" && exec "${launcher[@]}" env QB_FRONTEND=window QB_SCALE=2 "$@" "$viewer" -nogfx >"$issue/log" 2>&1) &
  pid=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$win" ] || { echo "window_bench: the viewer's window did not appear" >&2; cat "$issue/log" >&2; exit 1; }
  xdotool windowfocus "$win" 2>/dev/null || true
  sleep 3
}
stop_viewer() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
key() { xdotool key --window "$win" "$@"; }

echo
echo "In a real window under Xvfb (no GPU), the issue's start-up music qb-04.006 playing."
row measure value goal met notes
row --- --- --- --- ---

# An article that scrolls all the time: the main menu's second entry, the
# third article there (114 rows), PgDn and PgUp in turn every half second.
scroll_cpu() {
  local name=$1 t0 t1 share kb
  shift
  start_viewer QB_AUDIO=null "$@"
  key Down; sleep 0.3; key Return; sleep 2.5; key Down; sleep 0.3; key Return; sleep 1.5
  t0=$(cpu_ticks "$pid")
  for _ in $(seq 1 "$seconds"); do key Next; sleep 0.5; key Prior; sleep 0.5; done
  t1=$(cpu_ticks "$pid")
  kb=$(peak_kb "$pid")
  stop_viewer
  share=$(awk -v d=$((t1 - t0)) -v hz="$ticks_per_second" -v s="$seconds" 'BEGIN { printf "%.3f", d / hz / s }')
  local goal="<= 0.15" met
  met=$(verdict "$share" 0.15)
  # Asked for by name, OpenGL is used whatever draws it: not a goal.
  if [[ $* == *opengl* ]]; then goal=- met=-; fi
  row "CPU share of a core while an article scrolls, 1280x960, $name" "$share" "$goal" "$met" \
    "$((t1 - t0)) ticks in ${seconds} s, music mixed (QB_AUDIO=null)"
  peak="$kb"
}
scroll_cpu "as the window draws (Mesa llvmpipe is all the OpenGL here)"
peak_default=$peak
scroll_cpu "SDL's software renderer (SDL_RENDER_DRIVER=software)" SDL_RENDER_DRIVER=software
scroll_cpu "SDL's OpenGL renderer asked for by name (SDL_RENDER_DRIVER=opengl: llvmpipe draws)" SDL_RENDER_DRIVER=opengl
peak_gl=$peak
row "peak resident memory, scrolling in the window (MB)" "$(awk -v k="$peak_default" 'BEGIN { printf "%.1f", k / 1024 }')" \
  "<= 40" "$(awk -v k="$peak_default" 'BEGIN { print (k / 1024 <= 40) ? "met" : "NOT MET" }')" \
  "VmHWM ${peak_default} kB; with OpenGL asked for by name ${peak_gl} kB (not a goal)"
# The same where the machine looks as if it had a GPU (its device file
# faked for the viewer alone), which turns out to draw OpenGL in software.
peak_faked() {
  local name=$1 kb
  shift
  fake_gpu
  start_viewer QB_AUDIO=null "$@"
  launcher=()
  key Down; sleep 0.3; key Return; sleep 2.5; key Down; sleep 0.3; key Return; sleep 1.5
  for _ in 1 2 3; do key Next; sleep 0.5; key Prior; sleep 0.5; done
  kb=$(peak_kb "$pid")
  stop_viewer
  row "peak resident memory, scrolling in the window, $name (MB)" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "<= 40" "$(awk -v k="$kb" 'BEGIN { print (k / 1024 <= 40) ? "met" : "NOT MET" }')" \
    "VmHWM ${kb} kB; /dev/dri/renderD128 faked in a mount namespace of the viewer's own, Xvfb's OpenGL is llvmpipe"
}
mkdir -p "$issue/probe/u" "$issue/probe/w"
if unshare -m --propagation private \
  mount -t overlay overlay -o "lowerdir=/dev,upperdir=$issue/probe/u,workdir=$issue/probe/w" /dev 2>/dev/null; then
  peak_faked "a GPU's device file faked"
  peak_faked "a GPU's device file faked, LIBGL_ALWAYS_SOFTWARE=1" LIBGL_ALWAYS_SOFTWARE=1
else
  row "peak resident memory with a GPU's device file faked" - "<= 40" - "not measured: needs root for a mount namespace with an overlay on /dev"
fi

# Key to screen: Down and Up at the main menu, 40 times, from the X server's
# test extension to the window's pixels changing.
start_viewer QB_AUDIO=null
latency=$("$keylatency" "$win" Down Up 40)
stop_viewer
max=$(awk '{ print $6 }' <<<"$latency")
row "key to screen at the main menu (ms)" "$max" "<= 17.3" "$(verdict "$max" 17.3)" \
  "$latency; goal: one 70 Hz retrace (14.3 ms) and 3 ms to draw and show"

# The sound's queue and gaps: 60 s at the main menu through SDL's disk
# driver (512 frames a callback, which it takes about 4% fast), the output
# searched for runs of 1 ms or more of silence once the music has begun,
# the same as in an offline render of the module.
gaps() {
  python3 - "$1" <<'EOF'
import sys, array
a = array.array('h'); a.frombytes(open(sys.argv[1], 'rb').read())
frames = len(a) // 2
start = next((i for i in range(frames) if a[2 * i] or a[2 * i + 1]), frames)
gaps, run = 0, 0
for i in range(start, frames):
    if a[2 * i] == 0 and a[2 * i + 1] == 0:
        run += 1
    else:
        gaps += run >= 44
        run = 0
print(gaps, round((frames - start) / 44100, 1))
EOF
}
# The last run's audio statistics (QB_AUDIO_STATS=1): stats, and from it
# mean, p99 and most, the queue in ms.
queue_figures() {
  stats=$(grep -a '^audio:' "$issue/log" || echo "audio: no statistics")
  mean=$(sed -n 's/.*mean \([0-9.]*\) ms.*/\1/p' <<<"$stats")
  p99=$(sed -n 's/.*99% within \([0-9.]*\) ms.*/\1/p' <<<"$stats")
  most=$(sed -n 's/.*ms, most \([0-9.]*\) ms.*/\1/p' <<<"$stats")
}
start_viewer QB_AUDIO_STATS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$issue/disk.raw" QB_AUDIO_FRAMES=512
sleep 57
stop_viewer
queue_figures
read -r played_gaps played_seconds < <(gaps "$issue/disk.raw")
"$qbtool" module "$issue/qb-04.006" --wav "$issue/offline.wav" --seconds 60 >/dev/null
tail -c +45 "$issue/offline.wav" >"$issue/offline.raw"
read -r offline_gaps _ < <(gaps "$issue/offline.raw")
row "gaps of 1 ms or more in the music through SDL's disk driver, 512 frames a callback" "$played_gaps" \
  "$offline_gaps (offline)" "$([ "$played_gaps" -le "$offline_gaps" ] && echo met || echo "NOT MET")" \
  "${played_seconds} s played; an offline render of qb-04.006: $offline_gaps; $stats"
row "sound queued on the host's side at steady state, 512-frame callbacks (ms, mean / 99% / most)" "$mean / $p99 / $most" - - \
  "frames rendered by the PC and not yet taken by a device callback; a callback takes 11.6 ms here"

# The default callbacks of 256 frames, which the disk driver takes about 5%
# slow when told to wait 6 ms between them.
start_viewer QB_AUDIO_STATS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$issue/disk.raw" SDL_DISKAUDIODELAY=6
sleep 27
stop_viewer
queue_figures
row "sound queued on the host's side at steady state, 256-frame callbacks (default) (ms, mean / 99% / most)" \
  "$mean / $p99 / $most" "<= 20 (99%)" "$(verdict "${p99:-999}" 20)" \
  "$stats"

# The same while the program works: an article scrolling (PgDn and PgUp in
# turn every half second), the queue as the callbacks found it.
start_viewer QB_AUDIO_STATS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$issue/disk.raw" SDL_DISKAUDIODELAY=6
key Down; sleep 0.3; key Return; sleep 2.5; key Down; sleep 0.3; key Return; sleep 1.5
for _ in $(seq 1 20); do key Next; sleep 0.5; key Prior; sleep 0.5; done
stop_viewer
queue_figures
row "sound queued on the host's side while an article scrolls, 256-frame callbacks (ms, mean / 99% / most)" \
  "$mean / $p99 / $most" "<= 20 (99%)" "$(verdict "${p99:-999}" 20)" "$stats"

# Key to sound at the device: the quiz's last Enter starts the cue
# "alright.wav"; from X11's test extension pressing it to the first frame
# not silent in the disk driver's file (written unbuffered, polled every
# 0.1 ms: bench/cuelatency), 40 presses at random moments, with the
# module's samples zeroed so that the music plays (and costs) as ever but is
# silent. The device's pace as above (about 5% slow), and with 512-frame
# callbacks (about 4% fast).
cp "$issue/qb-04.006" "$issue/music.keep"
python3 - "$issue/qb-04.006" <<'EOF2'
import sys, struct
b = bytearray(open(sys.argv[1], 'rb').read())
at = 12
while at + 8 <= len(b):
    size = struct.unpack_from('<I', b, at + 4)[0]
    if b[at:at + 4] == b'INST':
        flags, length = struct.unpack_from('<H', b, at + 21)[0], struct.unpack_from('<I', b, at + 24)[0]
        b[at + 72:at + 72 + length] = bytes([0 if flags & 2 else 0x80]) * length
    at += 8 + size
open(sys.argv[1], 'wb').write(b)
EOF2
cue_row() {
  local name=$1 latency stats p99 max
  shift
  rm -f "$issue/disk.raw"
  start_viewer QB_AUDIO_STATS=1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$issue/disk.raw" \
    LD_PRELOAD="$build/bench/libunbuffered_disk.so" "$@"
  for _ in 1 2 3 4 5; do key Down; sleep 0.2; done
  key Return; sleep 1.5  # the competition menu
  latency=$("$cuelatency" "$win" "$issue/disk.raw" 40 || echo "no figures")
  stop_viewer
  queue_figures
  p99=$(awk '{ for (i = 1; i < NF; i++) if ($i == "p99") print $(i + 1) }' <<<"$latency")
  row "a cue started by a key to the audio device, $name (ms, 99%)" "${p99:-?}" "<= 40 (99%)" \
    "$(verdict "${p99:-999}" 40)" "$latency; $stats"
}
cue_row "256-frame callbacks (default), device about 5% slow" SDL_DISKAUDIODELAY=6
cue_row "512-frame callbacks, device about 4% fast" QB_AUDIO_FRAMES=512
mv "$issue/music.keep" "$issue/qb-04.006"

# Two busy cores: the viewer and two endless loops on the same two CPUs.
cpus=$(nproc)
if [ "$cpus" -ge 2 ]; then
  taskset -c 0 sh -c 'while :; do :; done' & busy+=($!)
  taskset -c 1 sh -c 'while :; do :; done' & busy+=($!)
  (cd "$issue" && exec taskset -c 0,1 env QB_FRONTEND=window QB_SCALE=2 QB_AUDIO_STATS=1 SDL_AUDIODRIVER=disk \
     SDL_DISKAUDIOFILE="$issue/disk.raw" SDL_DISKAUDIODELAY=6 "$viewer" -nogfx >"$issue/log" 2>&1) &
  pid=$!
  sleep 30
  stop_viewer
  kill "${busy[@]}" 2>/dev/null || true
  busy=()
  queue_figures
  dry=$(sed -n 's/.* callbacks, \([0-9]*\) ran dry.*/\1/p' <<<"$stats")
  row "times the sound ran dry in 30 s at the main menu, two cores each with an endless loop" "${dry:-?}" 0 \
    "$([ "${dry:-1}" = 0 ] && echo met || echo "NOT MET")" "$stats"
fi
