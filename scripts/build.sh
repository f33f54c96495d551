#!/bin/bash
# Builds a configured build directory quietly: nothing when everything is up
# to date, one line of progress while something is built (kept updating on a
# terminal), and the whole build output when the build fails.
# usage: scripts/build.sh BUILD_DIR [cmake --build options...]
set -uo pipefail
dir=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT
on_terminal=0
[ -t 2 ] && on_terminal=1
width=$( ((on_terminal)) && tput cols 2>/dev/null || echo 80)

cmake --build "$dir" -j"$(nproc)" "$@" 2>&1 | tee "$log" | {
  shown=0
  while IFS= read -r line; do
    case $line in
      "["*"%] Building"* | "["*"%] Linking"* | "["*"%] Generating"*) ;;
      *) continue ;;
    esac
    if ((on_terminal)); then
      printf '\r\033[K%s' "${line:0:width-1}" >&2
    elif ((!shown)); then
      echo "Building $dir ..." >&2
    fi
    shown=1
  done
  if ((on_terminal && shown)); then printf '\r\033[K' >&2; fi
}
rc=${PIPESTATUS[0]}
if ((rc != 0)); then
  cat "$log" >&2
  echo "The build failed (exit code $rc)." >&2
fi
exit "$rc"
