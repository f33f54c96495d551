#!/bin/bash
# Makes the issue's three sound cues next to this script:
#   aaaa.aaa     the start-up jingle, synthesized with sox
#   alright.wav  a bloke going "alriiight!" (espeak-ng, then sox)
#   laugh.wav    a cheeky laugh that runs away with itself (espeak-ng, sox)
# All are canonical 8-bit unsigned mono WAVE files (a 44-byte header, an
# even number of data bytes, so no pad byte) at 22050 Hz, each far below
# the 65,536 data bytes the sample loader takes. The last step to 8 bits is
# dithered (noise-shaped), so quiet tails fade into a soft hiss instead of
# stepping down into digital silence; sox runs in repeatable mode (-R), so
# its dither and noise are seeded and the same sources make the same bytes.
# Needs: apt-get install sox espeak-ng. The build does not run this: the
# cues are committed, and the build only copies them.
set -euo pipefail

out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rate=22050
export SOX_OPTS="-R -V1"

# Writes $1 (any sox input) as the cue file $2: trimmed to an even sample
# count, dithered down to 8-bit unsigned, mono, 22050 Hz.
finish() {
  local in="$1" name="$2"
  sox "$in" -r $rate -c 1 -b 16 "$work/final.wav"
  local samples
  samples=$(soxi -s "$work/final.wav")
  sox "$work/final.wav" -t wav -e unsigned-integer -b 8 "$out/$name" \
    trim 0 "$((samples / 2 * 2))s" dither -s
}

# A voice from espeak-ng, resampled to the cues' rate at 16 bits.
speak() {  # speak FILE ESPEAK-ARGUMENTS...
  local file="$1"
  shift
  espeak-ng "$@" -w "$work/raw.wav"
  sox "$work/raw.wav" -r $rate -b 16 "$file"
}

# A breath: noise through the mouth's resonance, swelling and fading.
breath() {  # breath FILE SECONDS LOW-HZ HIGH-HZ VOLUME
  sox -n -r $rate -c 1 -b 16 "$1" synth "$2" pinknoise sinc "$3-$4" \
    fade q "$(awk -v s="$2" 'BEGIN { print s * 0.45 }')" "$2" "$(awk -v s="$2" 'BEGIN { print s * 0.5 }')" \
    vol "$5"
}

silence() {  # silence FILE SECONDS
  sox -n -r $rate -c 1 -b 16 "$1" trim 0 "$2"
}

# --- aaaa.aaa: a bright rising arpeggio landing on a ringing chord (C major,
# with the ninth on top). Each note is a plucked string an octave doubled
# with a soft square; the chord rings out as the strings die away, with a
# little room, and the cue ends where the ring meets the 8-bit floor (some
# 1.2 s after the chord: no stretch of bare dither hiss after it).
note() {  # note NAME SECONDS FILE
  sox -n -r $rate -c 2 -b 16 "$work/note2.wav" synth "$2" pluck "$1" square "$1" fade 0.002 "$2" 0.04
  sox "$work/note2.wav" -c 1 "$3" remix 1v0.6,2v0.12
}
note E5 0.11 "$work/n1.wav"
note G5 0.10 "$work/n2.wav"
note C6 0.12 "$work/n3.wav"
note E6 0.11 "$work/n4.wav"
sox -n -r $rate -c 4 -b 16 "$work/chord4.wav" synth 1.25 pluck C6 pluck E6 pluck G6 sine D7 fade t 0.002 1.25 1.2
sox "$work/chord4.wav" -c 1 "$work/chord.wav" remix 1v0.45,2v0.4,3v0.4,4v0.12
sox "$work/n1.wav" "$work/n2.wav" "$work/n3.wav" "$work/n4.wav" "$work/chord.wav" "$work/jingle.wav"
sox "$work/jingle.wav" "$work/jingle_room.wav" vol 0.5 highpass 200 pad 0 0.4 reverb 30 40 50 \
  trim 0 1.66 fade 0 1.66 0.06 norm -1
finish "$work/jingle_room.wav" aaaa.aaa

# --- alright.wav: "alriiight!" as a pleased bloke says it - a breath in,
# a quick "al", the "right" held and swung up then down, the end clipped
# off with a "t". Two takes a few cents apart and a hair out of time make
# one voice that is not quite a machine's.
speak "$work/al_a.wav" -v en-gb+m3 -p 58 -s 150 -g 0 "[[O:l]]"
speak "$work/right_a.wav" -v en-gb+m3 -p 62 -s 125 "[[r'aI:t]]"
sox "$work/al_a.wav" "$work/al.wav" silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse \
  trim 0 0.16 fade 0.01 0.16 0.04
sox "$work/right_a.wav" "$work/right.wav" silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse \
  bend -f 40 -o 32 0.03,260,0.12 0.17,-480,0.18
breath "$work/inhale.wav" 0.16 700 2600 0.18
silence "$work/gap_al.wav" 0.025
sox "$work/inhale.wav" "$work/al.wav" "$work/gap_al.wav" "$work/right.wav" "$work/take1.wav"
sox "$work/take1.wav" "$work/take2.wav" pitch 14 pad 0.011 0
sox -m -v 0.62 "$work/take1.wav" -v 0.38 "$work/take2.wav" "$work/alright_dry.wav"
sox "$work/alright_dry.wav" "$work/alright.wav" \
  vol 0.5 pitch 120 highpass 140 equalizer 2800 1.2q 4 overdrive 4 40 pad 0 0.18 reverb 20 45 30 norm -1
finish "$work/alright.wav" alright.wav

# --- laugh.wav: nine "ha"s that start high and fast, run downhill and slow
# down, their vowels wandering (ha, heh, hah, huh); each one a little
# softer, none the same length, the gaps closing up then opening out again,
# and a wheezy breath in at the end. espeak-ng says each "ha" at a pace
# that leaves the vowel longer than wanted; the take is cut to its "h" (some
# 60 ms) and the vowel's length, and every take is brought to one loudness
# (its RMS as the laugh's colouring leaves it) before its own volume, so the
# laugh falls away as written.
vowels=("a:" "a" "E:" "a" "V" "a:" "3:" "a" "V")
pitches=(93 88 86 80 77 71 66 60 52)
speeds=(200 210 210 210 200 195 190 180 165)
vowel_lengths=(0.150 0.140 0.134 0.130 0.146 0.144 0.154 0.166 0.200)
slides=(-120 -80 -150 -60 -110 -90 -160 -140 -320)
volumes=(1.00 0.94 0.89 0.84 0.79 0.73 0.67 0.61 0.55)
gaps=(0.066 0.050 0.044 0.040 0.043 0.055 0.070 0.095)
h=0.060
parts=()
breath "$work/pre.wav" 0.09 900 3000 0.25
parts+=("$work/pre.wav")
for i in 0 1 2 3 4 5 6 7 8; do
  speak "$work/ha$i.raw.wav" -v en-us+m3 -p "${pitches[$i]}" -s "${speeds[$i]}" "[[h'${vowels[$i]}]]"
  len=$(awk -v h=$h -v v="${vowel_lengths[$i]}" 'BEGIN { printf "%.3f", h + v }')
  half=$(awk -v l="$len" 'BEGIN { printf "%.3f", l * 0.45 }')
  rest=$(awk -v l="$len" 'BEGIN { printf "%.3f", l * 0.5 }')
  sox "$work/ha$i.raw.wav" "$work/ha$i.cut.wav" \
    silence 1 0.004 0.5% trim 0 "$len" bend -f 50 -o 32 "$half,${slides[$i]},$rest" fade 0.004 "$len" 0.03
  # Its loudness as it will sound, through the laugh's own colouring below.
  rms=$(sox "$work/ha$i.cut.wav" -n pitch 60 highpass 120 treble 3 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
  sox "$work/ha$i.cut.wav" "$work/ha$i.wav" \
    gain "$(awk -v r="$rms" 'BEGIN { printf "%.2f", -18 - r }')" vol "${volumes[$i]}"
  parts+=("$work/ha$i.wav")
  if [ "$i" -lt 8 ]; then
    silence "$work/gap$i.wav" "${gaps[$i]}"
    parts+=("$work/gap$i.wav")
  fi
done
silence "$work/gap_end.wav" 0.07
breath "$work/wheeze_flat.wav" 0.26 1300 3600 0.45
sox "$work/wheeze_flat.wav" "$work/wheeze.wav" tremolo 31 55 fade h 0.12 0.26 0.09
parts+=("$work/gap_end.wav" "$work/wheeze.wav")
sox "${parts[@]}" "$work/laugh_dry.wav"
sox "$work/laugh_dry.wav" "$work/laugh.wav" vol 0.5 pitch 60 highpass 120 treble 3 pad 0 0.12 reverb 25 40 40 norm -1
finish "$work/laugh.wav" laugh.wav

for f in aaaa.aaa alright.wav laugh.wav; do
  bytes=$(stat -c %s "$out/$f")
  printf '%-12s %6d bytes, %5d data bytes, %s s\n' "$f" "$bytes" "$((bytes - 44))" \
    "$(awk -v n="$((bytes - 44))" -v r=$rate 'BEGIN { printf "%.3f", n / r }')"
done
