#!/bin/bash
# The build's faces: a library compiles against its own face of the tree, so
# a header its layer may not include is not there to be found, while the
# ones it may are. Compiles one-line files as the library's sources are
# compiled, against the faces the configure step made.
# usage: faces_test.sh BUILD_DIR CXX
set -uo pipefail
faces=$(cd "$1" && pwd)/faces
cxx=$2
failed=0

# library | the line | compiles or not
cases=(
  'qbtextscreen|#include <viewer/globals.h>|no'
  'qbtextscreen|#include "viewer/globals.h"|no'
  'qbtextscreen|#include "pc/machine/machine.h"|no'
  'qbtextscreen|#include "pc/services/crt.h"|yes'
  'qbpc|#include "viewer/globals.h"|no'
  'qbpc|#include "host/runner.h"|no'
  'qbpc|#include "pc/machine/machine.h"|yes'
  # The programs and kits see the PC's services alone, not the machine or a
  # device; each room of the PC sees only itself and the rooms below it.
  'qbviewer|#include <pc/machine/machine.h>|no'
  'qbviewer|#include "pc/services/crt.h"|yes'
  'qbsound|#include "pc/devices/soundblaster.h"|no'
  'qbsetup|#include "pc/hostlink/host_link.h"|no'
  'qbpc_devices|#include <viewer/globals.h>|no'
  'qbpc_devices|#include "pc/machine/machine.h"|no'
  'qbpc_devices|#include "pc/services/ports.h"|no'
  'qbpc_devices|#include "pc/hostlink/display.h"|yes'
  'qbpc_machine|#include "pc/services/bios.h"|no'
  'qbpc_machine|#include "pc/devices/vga.h"|yes'
  'qbpc_hostlink|#include "pc/devices/vga.h"|no'
  'qbsound|#include "textscreen/ansiscreen.h"|no'
  'qbsound|#include "sound/soundkit.h"|yes'
  'qbviewer|#include "host/runner.h"|no'
  'qbviewer|#include "issue/menus.h"|yes'
  'quillbyte|#include "host/runner.h"|yes'
  'qbhost|#include "viewer/quillbyte.h"|no'
  'qbhostcore|#include "host/window/window_keys.h"|no'
  'qbhostcore|#include "host/runner.h"|no'
  'qbhostcore|#include "host/core/cp437.h"|yes'
  'qbsetup|#include "viewer/globals.h"|no'
)
for c in "${cases[@]}"; do
  IFS='|' read -r lib text want <<<"$c"
  if [ ! -d "$faces/$lib" ]; then
    echo "FAIL: no face for $lib in $faces"
    failed=1
    continue
  fi
  # From a directory of no layer, as a file of the library's own folder
  # would find nothing beside it either.
  if (cd /tmp && printf '%s\n' "$text" | "$cxx" -std=c++20 -fsyntax-only -I "$faces/$lib" -x c++ - 2>/dev/null); then
    got=yes
  else
    got=no
  fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $lib with $text: compiles $got, should be $want"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "faces: ${#cases[@]} cases as expected"
exit "$failed"
