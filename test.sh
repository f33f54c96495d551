#!/bin/bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test: the unit tests, and the terminal and window front ends
# driven for real under tmux and Xvfb; then builds the browser edition and
# runs its tests in Debian's chromium.
# usage: ./test.sh [ctest options]
set -euo pipefail
cd "$(dirname "$0")"
scripts/packages.sh test
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$(nproc)"
ctest --test-dir build/sanitize --output-on-failure -j"$(nproc)" "$@"
# With ctest options (a filter, say) only those native tests run.
if [ $# -eq 0 ]; then
  scripts/web.sh
  tests/web/run.sh
fi
