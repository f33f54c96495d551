#!/bin/bash
# Builds the browser edition (scripts/web.sh) and prints its benchmark rows:
# page load to the first picture, CPU at the main menu with music and while
# an article scrolls, and the bytes transferred, measured in Debian's
# chromium, headless, on loopback (bench/web/web_bench.mjs says how).
# usage: scripts/web_bench.sh [SECONDS] [RUNS]   (defaults: 20 s windows, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh >/dev/null
support/web/install.sh
exec node bench/web/web_bench.mjs build/web "$@"
