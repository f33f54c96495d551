#!/bin/bash
# Writes seeds made of the shipped issue's own files for one fuzz target: its
# data files with the leading bytes the target reads first (see the comment
# at the top of each fuzz/*_fuzz.cpp). They are made from the built issue at
# each run rather than kept with the committed seeds, so they follow the
# issue's sources.
# usage: fuzz/shipped_seeds.sh TARGET ISSUE_DIR OUT_DIR
set -euo pipefail
target=$1 issue=$2 out=$3
src=$(cd "$(dirname "$0")/.." && pwd)

# seed NAME PREFIX FILE: PREFIX is printf's escapes (the leading bytes).
seed() {
  { printf "$2"; cat "$issue/$3"; } >"$out/shipped-$1"
}

# A 32-bit little-endian number as printf escapes.
le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}
offset() {
  grep -oE "$1 = [0-9]+" "$src/pictures/datapicture.h" | grep -oE '[0-9]+$'
}

case $target in
  module)  # card (SB16, Ultrasound, first SB), played, first instrument as a cue on voice 3
    for f in qb-04.001 qb-04.003 qb-04.005 qb-04.006; do
      seed "$f-sb16" '\x3d\x00\x00' "$f"
      seed "$f-gus" '\x3e\x00\x00' "$f"
      seed "$f-sb" '\x3f\x00\x00' "$f"
    done ;;
  sample)  # the same cards, played on voice 3
    for f in aaaa.aaa alright.wav laugh.wav; do
      seed "$f-sb16" '\x1d\x00\x00' "$f"
      seed "$f-gus" '\x1e\x00\x00' "$f"
      seed "$f-sb" '\x1f\x00\x00' "$f"
    done ;;
  gif) seed qb-04.007 '' qb-04.007 ;;
  datapicture)
    seed qb-04.003 "$(le32 "$(offset kOpeningPictureOffset)")" qb-04.003
    seed qb-04.001 "$(le32 "$(offset kSecretPictureOffset)")" qb-04.001 ;;
  article)  # the foreword, scrolled to its end; the news, paged through
    seed foreword '\x0a\x10\xfeFOREWORD\xfe' qb-04.004
    seed news '\x06\x20\xfeNEWS\xfe' qb-04.004 ;;
  ansi) seed qb-04.004 '' qb-04.004 ;;
  font)
    for n in 1 2 3 4 5; do seed "qb-04.002-set$n" "\\x0$n" qb-04.002; done ;;
  preferences) seed qb-04.008 '' qb-04.008 ;;
  soundconfig) seed SOUND.CFG '' SOUND.CFG ;;
  terminal) ;;  # no file of the issue is what a terminal sends
  *) echo "shipped_seeds.sh: no seeds for '$target'" >&2; exit 2 ;;
esac
