#!/bin/bash
# Installs the pinned playwright-core (package-lock.json) beside this file
# when it is not there yet, or not at the pinned version. No browser is
# downloaded: Debian's is used.
set -euo pipefail
cd "$(dirname "$0")"
pinned() {
  node -e 'const f = require("fs"); const p = process.argv[1];
    const lock = JSON.parse(f.readFileSync("package-lock.json")).packages["node_modules/" + p].version;
    let have = ""; try { have = JSON.parse(f.readFileSync("node_modules/" + p + "/package.json")).version; } catch {}
    process.exit(have === lock ? 0 : 1)' playwright-core
}
pinned || npm ci --no-audit --no-fund --loglevel=error
