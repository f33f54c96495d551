#!/bin/bash
# Makes sure the Debian packages a build needs are there: installs the missing
# ones when run as root, otherwise prints the one apt-get line to run.
# usage: scripts/packages.sh build|test|bench|fuzz|package|web
set -euo pipefail

build_packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev
                libgtest-dev libbenchmark-dev console-setup-linux libgif-dev
                libadplug-dev libbinio-dev libopenmpt-dev libx11-dev
                libavformat-dev libavcodec-dev)  # FFmpeg's libraries: recordings to .mkv and .mp4
test_packages=(tmux xvfb xauth xdotool imagemagick evilwm xterm strace)  # strace: kills injected at a step
# scripts/bench.sh: libvterm is the ANSI interpreter's peer; the viewer's
# rows in a real window need Xvfb and X11's test extension.
bench_packages=(libvterm-dev tmux xvfb xauth xdotool libxtst-dev)
fuzz_packages=(clang libclang-rt-14-dev)  # libFuzzer and the sanitizers' run time
package_packages=(dpkg-dev file lintian desktop-file-utils appstream)  # scripts/package.sh: dpkg-shlibdeps finds the dependencies; the checkers
# scripts/web.sh: the compiler, dpkg-source for apt-get source; the browser
# tests drive Chromium from Node.js (npm for playwright-core). A machine whose
# node or npm came from elsewhere keeps it.
web_packages=(emscripten dpkg-dev chromium)
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)

wanted=("${build_packages[@]}")
if [ "${1:-build}" = test ]; then wanted+=("${test_packages[@]}"); fi
if [ "${1:-build}" = bench ]; then wanted+=("${bench_packages[@]}"); fi
if [ "${1:-build}" = fuzz ]; then wanted+=("${fuzz_packages[@]}"); fi
if [ "${1:-build}" = package ]; then wanted+=("${package_packages[@]}"); fi
if [ "${1:-build}" = web ]; then wanted+=("${web_packages[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing Debian packages. Run:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
