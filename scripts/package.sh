#!/bin/bash
# Builds the Debian package of the programs and the issue into build/package/
# and checks it with lintian.
#   usage: scripts/package.sh
#   install: sudo apt-get install ./build/package/quillbyte_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh package
build=build/deb
# Debian's hardening flags (fortified functions, read-only relocations, bind now).
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
scripts/build.sh "$build"
rm -rf build/package
(cd "$build" && cpack -G DEB -B "$PWD/../package" >/dev/null)
rm -rf build/package/_CPack_Packages
deb=$(ls build/package/quillbyte_*.deb)
echo "built $deb"
desktop-file-validate packaging/quillbyte.desktop
appstreamcli validate --no-net --explain packaging/quillbyte.metainfo.xml >/dev/null
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
