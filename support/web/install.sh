#!/bin/bash
# Installs the pinned playwright-core (package-lock.json) beside this file
# when it is not there yet. No browser is downloaded: Debian's is used.
set -euo pipefail
cd "$(dirname "$0")"
[ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund --loglevel=error
