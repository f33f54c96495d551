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

# file | the line it holds (printf's escapes) | pass or fail
cases=(
  "pc/devices/vga.cpp|#include \"viewer/globals.h\"|fail"
  "pc/devices/vga.cpp|#include \"host/core/cp437.h\"|fail"
  "pc/devices/vga.cpp|#include \"pc/hostlink/display.h\"|pass"
  "pc/devices/opl.cpp|#include \"pc/machine/machine.h\"|fail"
  "pc/devices/opl.cpp|#include \"pc/services/ports.h\"|fail"
  "pc/hostlink/display.cpp|#include \"pc/devices/vga.h\"|fail"
  "pc/machine/machine.cpp|#include \"pc/services/bios.h\"|fail"
  "pc/machine/machine.cpp|#include \"pc/devices/vga.h\"|pass"
  "pc/services/bios.cpp|#include \"pc/machine/machine.h\"|pass"
  "pc/vga.cpp|#include \"pc/hostlink/display.h\"|fail"
  "sound/soundkit.cpp|#include \"pc/devices/processor.h\"|fail"
  "sound/soundkit.cpp|#include \"pc/services/cpu.h\"|pass"
  "textscreen/ansiscreen.cpp|#include \"viewer/globals.h\"|fail"
  "textscreen/ansiscreen.cpp|#include \"pc/machine/machine.h\"|fail"
  "textscreen/ansiscreen.cpp|#include \"pc/services/crt.h\"|pass"
  "sound/soundkit.cpp|#include \"pc/machine/machine.h\"|fail"
  "sound/soundkit.cpp|#include \"textscreen/ansiscreen.h\"|fail"
  "pictures/gifpicture.cpp|#include \"pc/hostlink/display.h\"|fail"
  "pictures/gifpicture.cpp|#include \"issue/settings.h\"|fail"
  "viewer/menutree.cpp|#include \"host/runner.h\"|fail"
  "viewer/main.cpp|#include \"host/runner.h\"|pass"
  "viewer/menutree.cpp|#include \"setup/setup.h\"|fail"
  "viewer/menutree.cpp|#include \"issue/menus.h\"|pass"
  "setup/setup.cpp|#include \"viewer/globals.h\"|fail"
  "setup/main.cpp|#include \"host/runner.h\"|pass"
  "host/window/window.cpp|#include \"viewer/quillbyte.h\"|fail"
  # In host/ the front ends stand on the core, which knows none of them.
  "host/core/run_plan.cpp|#include \"host/window/window_keys.h\"|fail"
  "host/core/run_plan.cpp|#include \"host/runner.h\"|fail"
  "host/terminal/terminal.cpp|#include \"host/window/window_keys.h\"|fail"
  "host/browser/browser.cpp|#include \"host/runner.h\"|fail"
  "host/terminal/terminal.cpp|#include \"host/core/frontend.h\"|pass"
  "host/runner.cpp|#include \"host/terminal/terminal_graphics.h\"|pass"
  "issue/menus.h|#include \"viewer/screens.h\"|fail"
  "soak/soak.cpp|#include \"tests/viewer_fixture.h\"|fail"
  "bench/gif_bench.cpp|#include \"support/gif_samples.h\"|pass"
  "tools/qbtool/render.cpp|#include \"host/headless/headless.h\"|pass"
  # Every form a compiler takes, and every kind of source file.
  "textscreen/vgapalette.cpp|#include <viewer/globals.h>|fail"
  "textscreen/vgapalette.cpp|#include <vector>|pass"
  "pc/devices/vga.cc|#include \"viewer/globals.h\"|fail"
  "pc/devices/vga.hpp|#include \"viewer/globals.h\"|fail"
  "pc/devices/opl.c|#include \"host/runner.h\"|fail"
  "pc/devices/vga.cpp|/* the palette */ #include \"viewer/globals.h\"|fail"
  "pc/devices/vga.cpp|  #  include   \"viewer/globals.h\"|fail"
  "pc/devices/vga.cpp|// #include \"viewer/globals.h\"|pass"
  "pc/devices/vga.cpp|#define PROGRAM \"viewer/globals.h\"\\n#include PROGRAM|fail"
  # A folder with no rule yet may include nothing of the project.
  "newroom/thing.cpp|#include \"viewer/globals.h\"|fail"
  "newroom/thing.cpp|#include <vector>|pass"
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for c in "${cases[@]}"; do
  IFS='|' read -r file text want <<<"$c"
  rm -rf "${scratch:?}"/*
  mkdir -p "$scratch/$(dirname "$file")"
  printf "#include <cstdint>\n\n$text\n" >"$scratch/$file"
  if "$check" "$scratch" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "$file holding $text: the check says $got, it should $want"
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
