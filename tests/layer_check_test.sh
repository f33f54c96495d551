#!/bin/bash
# The layer check: the source tree passes it, and each include below that
# runs the wrong way, put alone into a small tree, makes it fail (and each
# one that is allowed does not).
# usage: tests/layer_check_test.sh SOURCE_ROOT
set -uo pipefail
root=$1
check="$root/scripts/check_layers.sh"

failed=0
if ! out=$("$check" "$root" 2>&1); then
  echo "the source tree fails the layer check:"
  echo "$out"
  failed=1
fi

# file | what it includes | pass or fail
cases=(
  "pc/vga.cpp|viewer/globals.h|fail"
  "pc/vga.cpp|host/cp437.h|fail"
  "pc/vga.cpp|pc/display.h|pass"
  "textscreen/ansiscreen.cpp|viewer/globals.h|fail"
  "textscreen/ansiscreen.cpp|pc/machine.h|fail"
  "textscreen/ansiscreen.cpp|pc/crt.h|pass"
  "sound/soundkit.cpp|pc/machine.h|fail"
  "sound/soundkit.cpp|textscreen/ansiscreen.h|fail"
  "pictures/gifpicture.cpp|pc/display.h|fail"
  "pictures/gifpicture.cpp|issue/settings.h|fail"
  "viewer/menutree.cpp|host/runner.h|fail"
  "viewer/main.cpp|host/runner.h|pass"
  "viewer/menutree.cpp|setup/setup.h|fail"
  "viewer/menutree.cpp|issue/menus.h|pass"
  "setup/setup.cpp|viewer/globals.h|fail"
  "setup/main.cpp|host/runner.h|pass"
  "host/window.cpp|viewer/quillbyte.h|fail"
  "issue/menus.h|viewer/screens.h|fail"
  "soak/soak.cpp|tests/viewer_fixture.h|fail"
  "bench/gif_bench.cpp|support/gif_samples.h|pass"
  "tools/qbtool/render.cpp|host/headless.h|pass"
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for c in "${cases[@]}"; do
  IFS='|' read -r file inc want <<<"$c"
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/$(dirname "$file")"
  printf '#include <cstdint>\n\n#include "%s"\n' "$inc" >"$scratch/$file"
  if "$check" "$scratch" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "$file including $inc: the check says $got, it should $want"
    failed=1
  fi
done
# SDL only in the front ends.
rm -rf "${scratch:?}"/*
mkdir -p "$scratch/viewer"
printf '#include <SDL.h>\n' >"$scratch/viewer/quillbyte.cpp"
if "$check" "$scratch" >/dev/null 2>&1; then
  echo "viewer/ including SDL passes the check"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "layer check: ${#cases[@]} cases as expected"
exit "$failed"
