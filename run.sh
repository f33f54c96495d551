#!/bin/bash
# Builds everything and starts the viewer on the shipped issue. Arguments go
# to the viewer (for example -nosnd or -h).
set -euo pipefail
cd "$(dirname "$0")"
scripts/packages.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
scripts/build.sh build/release
cd build/release/issue4
exec ../viewer/quillbyte "$@"
