#!/bin/bash
# Runs the browser tests on the folder scripts/web.sh wrote: installs the
# pinned playwright-core (support/web) when it is missing, builds the native
# viewer that makes the reference pictures, and runs node's test runner on
# tests/web/*.test.mjs in Debian's chromium.
# usage: tests/web/run.sh [node --test options]
set -euo pipefail
cd "$(dirname "$0")"
root=$(cd ../.. && pwd)
../../support/web/install.sh
cmake --build "$root/build/release" -j"${QB_JOBS:-$(nproc)}" --target quillbyte >/dev/null
export QB_WEB_DIR=${QB_WEB_DIR:-$root/build/web} QB_NATIVE_BUILD=${QB_NATIVE_BUILD:-$root/build/release}
exec node --test "$@" ./*.test.mjs
