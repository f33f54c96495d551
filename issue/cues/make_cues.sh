#!/bin/bash
# Makes the issue's three sound cues next to this script:
#   aaaa.aaa     the start-up jingle, synthesized with sox
#   alright.wav  a voice saying "alright!" (espeak-ng, then sox)
#   laugh.wav    a cheeky laugh: "ha"s falling in pitch, stitched with sox
# All are canonical 8-bit unsigned mono WAVE files (a 44-byte header, an
# even number of data bytes, so no pad byte) at 22050 Hz, each far below
# the 65,536 data bytes the sample loader takes.
# Needs: apt-get install sox espeak-ng. The build does not run this: the
# cues are committed, and the build only copies them.
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rate=22050
# No dither anywhere: the same sources make the same bytes.
export SOX_OPTS=-D

# Writes $1 (any sox input) as the cue file $2: trimmed to an even sample
# count, 8-bit unsigned, mono, 22050 Hz, no dither noise in the silences.
finish() {
  local in="$1" name="$2"
  sox "$in" -r $rate -c 1 "$work/final.wav"
  local samples
  samples=$(soxi -s "$work/final.wav")
  sox "$work/final.wav" -t wav -e unsigned-integer -b 8 -D "$out/$name" trim 0 "$((samples / 2 * 2))s"
}

# --- aaaa.aaa: a bright rising arpeggio landing on a ringing chord (C major,
# with the ninth on top). Each note is a plucked string an octave doubled
# with a soft square; the tail rings out with a little room.
note() {  # note NAME SECONDS FILE
  sox -n -r $rate -c 2 "$work/note2.wav" synth "$2" pluck "$1" square "$1" fade 0.002 "$2" 0.04
  sox "$work/note2.wav" -c 1 "$3" remix 1v0.6,2v0.12
}
note E5 0.11 "$work/n1.wav"
note G5 0.11 "$work/n2.wav"
note C6 0.11 "$work/n3.wav"
note E6 0.11 "$work/n4.wav"
sox -n -r $rate -c 4 "$work/chord4.wav" synth 1.0 pluck C6 pluck E6 pluck G6 sine D7 fade 0.002 1.0 0.6
sox "$work/chord4.wav" -c 1 "$work/chord.wav" remix 1v0.45,2v0.4,3v0.4,4v0.12
sox "$work/n1.wav" "$work/n2.wav" "$work/n3.wav" "$work/n4.wav" "$work/chord.wav" "$work/jingle.wav"
# (-V1: sox misjudges the length after reverb and would warn about the trim)
sox -V1 "$work/jingle.wav" "$work/jingle_room.wav" vol 0.5 highpass 200 pad 0 0.3 reverb 30 40 50 trim 0 1.6 fade 0 1.6 0.25 norm -1
finish "$work/jingle_room.wav" aaaa.aaa

# --- alright.wav: a bright "alright!" with a wide pitch swing, lifted a
# little further by sox and given a small room.
espeak-ng -v en-us+m3 -m -w "$work/alright_raw.wav" \
  '<speak><prosody rate="medium" pitch="+25%" range="x-high">Alright!</prosody></speak>'
sox "$work/alright_raw.wav" "$work/alright.wav" \
  silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse \
  vol 0.5 pitch 200 tempo 1.05 highpass 150 treble 4 pad 0 0.15 reverb 22 40 35 norm -1
finish "$work/alright.wav" alright.wav

# --- laugh.wav: five "ha"s, each lower than the one before and a touch
# shorter, the first one pushed up high, the last one drawn out; each
# slides down as it goes, as a laugh does.
pitches=(95 85 75 65 55)
shifts=(500 300 150 0 -150)
lengths=(0.20 0.19 0.18 0.17 0.26)
gaps=(0.07 0.06 0.05 0.05)
parts=()
for i in 0 1 2 3 4; do
  espeak-ng -v en-us+m3 -p "${pitches[$i]}" -s 230 -w "$work/ha$i.raw.wav" "[[h'a:]]"
  sox "$work/ha$i.raw.wav" "$work/ha$i.wav" \
    silence 1 0.005 0.5% trim 0 "${lengths[$i]}" pitch "${shifts[$i]}" bend -f 50 -o 32 0.04,-150,0.10 \
    fade 0.004 "${lengths[$i]}" 0.06
  parts+=("$work/ha$i.wav")
  if [ "$i" -lt 4 ]; then
    sox -n -r $rate -c 1 "$work/gap$i.wav" trim 0 "${gaps[$i]}"
    parts+=("$work/gap$i.wav")
  fi
done
sox "${parts[@]}" "$work/laugh_dry.wav"
sox "$work/laugh_dry.wav" "$work/laugh.wav" vol 0.5 highpass 120 treble 3 pad 0 0.15 reverb 25 40 40 norm -1
finish "$work/laugh.wav" laugh.wav

for f in aaaa.aaa alright.wav laugh.wav; do
  bytes=$(stat -c %s "$out/$f")
  printf '%-12s %6d bytes, %5d data bytes, %s s\n' "$f" "$bytes" "$((bytes - 44))" \
    "$(awk -v n="$((bytes - 44))" -v r=$rate 'BEGIN { printf "%.3f", n / r }')"
done
