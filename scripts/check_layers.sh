#!/bin/bash
# The layers of the source tree, checked from each file's #include lines:
#   pc/                          includes only pc/
#   textscreen/ sound/ pictures/ the kits: their own folder and the PC's
#                                service headers, no program
#   viewer/ setup/               the programs: the kits, the service headers,
#                                issue/; only their main.cpp include host/
#   host/                        the front ends: pc/ and host/, no program
#   issue/                       the issue's content: issue/ only
#   bench/ soak/ fuzz/ support/  no tests/ (shared helpers live in support/)
# SDL is included in host/ alone (and by the benchmark that measures its
# scaler). Tools and tests stand on top and may include any layer.
# Prints each include that runs the wrong way; exits 1 when there is one.
# usage: scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# What programs and kits may use of the virtual PC (pc/machine.h and the
# devices are for the front ends, the tools and the tests).
services="pc/bios.h pc/clock.h pc/cpu.h pc/crt.h pc/dma.h pc/dos.h pc/dosfile.h pc/graph.h pc/memory.h pc/ports.h pc/program.h"

# allowed FILE: the include prefixes FILE may name, one a line.
allowed() {
  local file=$1 folder=${1%%/*}
  case "$folder" in
    pc) echo pc/ ;;
    textscreen | sound | pictures) echo "$folder/"; printf '%s\n' $services ;;
    viewer) printf '%s\n' viewer/ textscreen/ sound/ pictures/ issue/ $services ;;
    setup) printf '%s\n' setup/ sound/ $services ;;
    host) printf '%s\n' host/ pc/ ;;
    issue) echo issue/ ;;
    *) echo "" ;;  # anything
  esac
  case "$file" in
    viewer/main.cpp | setup/main.cpp) echo host/ ;;
  esac
}

# refused FILE: include prefixes refused to FILE whatever else it may name.
refused() {
  case "${1%%/*}" in
    bench | soak | fuzz | support) echo tests/ ;;
  esac
}

# rule FOLDER: the rule in words, for the report.
rule() {
  case "$1" in
    pc) echo "pc/ includes only pc/" ;;
    textscreen | sound | pictures) echo "$1/ includes only $1/ and the PC's service headers" ;;
    viewer) echo "viewer/ includes the kits, the PC's service headers and issue/ (host/ in main.cpp only)" ;;
    setup) echo "setup/ includes sound/ and the PC's service headers (host/ in main.cpp only)" ;;
    host) echo "host/ includes only pc/ and host/" ;;
    issue) echo "issue/ includes only issue/" ;;
    *) echo "$1/ includes no tests/" ;;
  esac
}

bad=0
report() {
  echo "$1:$2: includes \"$3\": $4" >&2
  bad=1
}

while IFS= read -r file; do
  mapfile -t may < <(allowed "$file")
  mapfile -t mayNot < <(refused "$file")
  line=0
  while IFS= read -r text; do
    line=$((line + 1))
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(SDL[^\>]*)\> ]]; then
      case "$file" in
        host/* | bench/render_bench.cpp) ;;
        *) report "$file" "$line" "${BASH_REMATCH[1]}" "SDL belongs to host/" ;;
      esac
      continue
    fi
    [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    [[ "$inc" == */* ]] || continue  # beside the file (a generated table, a .inc)
    for prefix in "${mayNot[@]}"; do
      if [[ -n "$prefix" && "$inc" == "$prefix"* ]]; then
        report "$file" "$line" "$inc" "$(rule "${file%%/*}")"
        continue 2
      fi
    done
    ok=0
    for prefix in "${may[@]}"; do
      if [[ -z "$prefix" || "$inc" == "$prefix" || ( "$prefix" == */ && "$inc" == "$prefix"* ) ]]; then
        ok=1
        break
      fi
    done
    [ "$ok" -eq 1 ] || report "$file" "$line" "$inc" "$(rule "${file%%/*}")"
  done <"$file"
done < <(find pc textscreen sound pictures viewer setup host issue bench soak fuzz support tools tests \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) 2>/dev/null | sort)

if [ "$bad" -ne 0 ]; then
  echo "The layers are crossed (scripts/check_layers.sh lists the rules)." >&2
  exit 1
fi
echo "Layers: every include runs down."
