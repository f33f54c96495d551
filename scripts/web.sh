#!/bin/bash
# Builds the browser edition into build/web/: the viewer (index.html) and the
# sound setup (setup.html) compiled to WebAssembly by Debian's emscripten,
# their scripts and the issue's data files - one folder that any static web
# server can serve. The build-time tools and the issue's files come from the
# native release build (build/release); libopenmpt, AdPlug and libbinio are
# compiled for the web with the programs, from Debian's source packages of the
# versions the native build links (fetched once into build/web-deps/ by
# scripts/web_deps.sh).
# usage: scripts/web.sh [--serve]   --serve: then serve it on http://127.0.0.1:8080/
set -euo pipefail
cd "$(dirname "$0")/.."
serve=0
case "${1:-}" in
  --serve) serve=1 ;;
  "") ;;
  *) echo "usage: scripts/web.sh [--serve]" >&2; exit 2 ;;
esac
scripts/packages.sh web
jobs=${QB_JOBS:-$(nproc)}
root=$PWD
# Debian's emscripten runs its JavaScript tools with the machine's node; a
# node that is not Debian's own finds Debian's acorn this way.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

native=build/release
if [ ! -e "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$native" -j"$jobs" --target issue_files qb_builtin_font qbscreens qbsound qbtool >/dev/null

deps=$(scripts/web_deps.sh build/web-deps | tail -n1)

emcmake cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release -DQB_NATIVE_BUILD="$root/$native" \
  -DQB_WEB_DEPS="$deps" -DQB_WEB_OUT="$root/build/web" >/dev/null
cmake --build build/wasm -j"$jobs" >/dev/null
echo "The browser edition is in build/web/ (index.html: the magazine, setup.html: its sound setup)."

if ((serve)); then
  echo "Serving it on http://127.0.0.1:8080/ (Ctrl+C stops)."
  exec python3 -m http.server 8080 --bind 127.0.0.1 --directory build/web
fi
