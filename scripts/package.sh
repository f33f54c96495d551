#!/bin/bash
# Builds the Debian package of the programs and the issue into build/package/
# and checks it with lintian.
#   usage: scripts/package.sh
#   install: sudo apt-get install ./build/package/quillbyte_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh package
build=build/deb
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
scripts/build.sh "$build"
rm -rf build/package
(cd "$build" && cpack -G DEB -B "$PWD/../package" >/dev/null)
rm -rf build/package/_CPack_Packages
deb=$(ls build/package/quillbyte_*.deb)
echo "built $deb"
# Errors fail the build; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb"
