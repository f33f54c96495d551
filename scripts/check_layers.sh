#!/bin/bash
# The layers of the source tree, checked from each file's #include lines:
#   pc/services/                 the PC's services: pc/ only
#   pc/machine/                  the machine: itself, pc/devices/, pc/hostlink/
#   pc/devices/                  the devices: themselves and pc/hostlink/
#   pc/hostlink/                 where the PC meets the host: itself only
#   textscreen/ sound/ pictures/ the kits: their own folder and the PC's
#                                service headers, no program
#   viewer/ setup/               the programs: the kits, the service headers,
#                                issue/; only their main.cpp include host/
#   host/core/                   what the front ends share: pc/ and itself
#   host/<front end>/            pc/, host/core/ and its own folder
#   host/runner.*                the native runner, on top: pc/ and host/
#   issue/                       the issue's content: issue/ only
#   bench/ soak/ fuzz/ support/  no tests/ (shared helpers live in support/)
#   tools/ tests/                on top: any layer
# Any other folder has no rule yet and may include nothing of the project
# until it is given one here. SDL is included in host/ alone (and by the
# benchmark that measures its scaler).
#
# The build already refuses most wrong includes (each library compiles
# against a face of the tree, cmake/faces.cmake); this check guards what it
# cannot see: a header that is on a face only because a permitted header
# includes it, an include through a macro, and folders the build does not
# compile. Every C and C++ source and header is read, "quoted" and <angle>
# includes alike, wherever the #include stands on its line.
# Prints each include that runs the wrong way; exits 1 when there is one.
# usage: scripts/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
root="${1:-$here}"
cd "$root"

# What programs and kits may use of the virtual PC: the build's own list,
# headers and folders (a folder as "pc/services/", every header in it).
services=$(sed -n '/^set(QB_PC_SERVICES/,/)/p' "$here/cmake/faces.cmake" | grep -oE 'pc/[a-z_/]*[a-z_](\.h)?' |
             sed -E '/\.h$/!s#$#/#' | tr '\n' ' ')
[ -n "$services" ] || { echo "check_layers: no QB_PC_SERVICES in $here/cmake/faces.cmake" >&2; exit 2; }

# The project's own top folders (this checkout's and the checked tree's):
# an include naming one is the project's.
mapfile -t projectFolders < <(find "$here" . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name 'build*' \
                                ! -name node_modules -printf '%f\n' | sort -u)
isProject() {
  local top=${1%%/*} f
  [[ "$1" == */* ]] || return 1
  for f in "${projectFolders[@]}"; do [[ "$f" == "$top" ]] && return 0; done
  return 1
}

# hostFolder FILE: the front end's folder a file of host/ stands in ("host/window/").
hostFolder() {
  local rest=${1#host/}
  echo "host/${rest%%/*}/"
}

# allowed FILE: the include prefixes FILE may name, one a line ("*": any).
allowed() {
  local file=$1 folder=${1%%/*}
  [[ "$file" == */* ]] || folder=""
  case "$folder" in
    pc) pcRoom "$file" ;;
    textscreen | sound | pictures) echo "$folder/"; printf '%s\n' $services ;;
    viewer) printf '%s\n' viewer/ textscreen/ sound/ pictures/ issue/ $services ;;
    setup) printf '%s\n' setup/ sound/ $services ;;
    host)
      case "$file" in
        host/core/*) printf '%s\n' host/core/ pc/ ;;
        host/*/*) printf '%s\n' "$(hostFolder "$file")" host/core/ pc/ ;;
        *) printf '%s\n' host/ pc/ ;;
      esac ;;
    issue) echo issue/ ;;
    bench | soak | fuzz | support | tools | tests | packaging | scripts | cmake) echo '*' ;;
    *) ;;  # a folder with no rule: nothing of the project
  esac
  case "$file" in
    viewer/main.cpp | setup/main.cpp) echo host/ ;;
  esac
}

# pcRoom FILE: what a file of one of the PC's rooms may include.
pcRoom() {
  case "$1" in
    pc/services/*) echo pc/ ;;
    pc/machine/*) printf '%s\n' pc/machine/ pc/devices/ pc/hostlink/ ;;
    pc/devices/*) printf '%s\n' pc/devices/ pc/hostlink/ ;;
    pc/hostlink/*) echo pc/hostlink/ ;;
    *) ;;  # a room with no rule: nothing of the project
  esac
}

# refused FILE: include prefixes refused to FILE whatever else it may name.
refused() {
  case "${1%%/*}" in
    bench | soak | fuzz | support) echo tests/ ;;
  esac
}

# rule FILE: the rule in words, for the report.
rule() {
  local folder=${1%%/*}
  [[ "$1" == */* ]] || folder=""
  case "$folder" in
    pc)
      case "$1" in
        pc/services/*) echo "pc/services/ includes only pc/" ;;
        pc/machine/*) echo "pc/machine/ includes only pc/machine/, pc/devices/ and pc/hostlink/" ;;
        pc/devices/*) echo "pc/devices/ includes only pc/devices/ and pc/hostlink/" ;;
        pc/hostlink/*) echo "pc/hostlink/ includes only pc/hostlink/" ;;
        *) echo "a file of pc/ outside its rooms has no layer: give it a room" ;;
      esac ;;
    textscreen | sound | pictures) echo "$folder/ includes only $folder/ and the PC's service headers" ;;
    viewer) echo "viewer/ includes the kits, the PC's service headers and issue/ (host/ in main.cpp only)" ;;
    setup) echo "setup/ includes sound/ and the PC's service headers (host/ in main.cpp only)" ;;
    host)
      case "$1" in
        host/core/*) echo "host/core/ includes only pc/ and host/core/: no front end" ;;
        host/*/*) echo "$(hostFolder "$1") includes only pc/, host/core/ and its own folder" ;;
        *) echo "host/ includes only pc/ and host/" ;;
      esac ;;
    issue) echo "issue/ includes only issue/" ;;
    bench | soak | fuzz | support) echo "$folder/ includes no tests/" ;;
    "") echo "a file at the top of the tree has no layer: give it a folder" ;;
    *) echo "$folder/ has no layer rule: give it one in scripts/check_layers.sh" ;;
  esac
}

bad=0
report() {
  echo "$1:$2: includes \"$3\": $4" >&2
  bad=1
}

# An #include anywhere on its line: after a comment, with spaces inside.
includeLine='#[[:space:]]*include[[:space:]]*(.*)$'
while IFS= read -r file; do
  file=${file#./}
  mapfile -t may < <(allowed "$file")
  mapfile -t mayNot < <(refused "$file")
  line=0
  while IFS= read -r text || [ -n "$text" ]; do
    line=$((line + 1))
    [[ "$text" == *include* ]] || continue
    # Comments end before the directive counts: "/* x */ #include" is one.
    code=$(sed -E 's#/\*([^*]|\*+[^*/])*\*+/##g; s#//.*$##' <<<"$text")
    [[ "$code" =~ ^[[:space:]]*$includeLine ]] || continue
    what=${BASH_REMATCH[1]}
    if [[ "$what" =~ ^\<([^\>]+)\> || "$what" =~ ^\"([^\"]+)\" ]]; then
      inc=${BASH_REMATCH[1]}
    else
      # A macro: what it names is not known here.
      [[ "${may[*]:-}" == "*" ]] && continue
      report "$file" "$line" "$what" "an include through a macro cannot be checked; name the header"
      continue
    fi
    if [[ "$inc" == SDL* ]]; then
      case "$file" in
        host/* | bench/render_bench.cpp) ;;
        *) report "$file" "$line" "$inc" "SDL belongs to host/" ;;
      esac
      continue
    fi
    isProject "$inc" || continue  # a system or library header, or one beside the file
    for prefix in "${mayNot[@]}"; do
      if [[ -n "$prefix" && "$inc" == "$prefix"* ]]; then
        report "$file" "$line" "$inc" "$(rule "$file")"
        continue 2
      fi
    done
    ok=0
    for prefix in "${may[@]}"; do
      if [[ "$prefix" == "*" || "$inc" == "$prefix" || ( "$prefix" == */ && "$inc" == "$prefix"* ) ]]; then
        ok=1
        break
      fi
    done
    [ "$ok" -eq 1 ] || report "$file" "$line" "$inc" "$(rule "$file")"
  done <"$file"
done < <(find . \( -path './.*' -o -path './build*' -o -name node_modules \) -prune -o -type f \
           \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.cxx' -o -name '*.h' -o -name '*.hh' \
              -o -name '*.hpp' -o -name '*.hxx' -o -name '*.inc' -o -name '*.ipp' -o -name '*.tcc' \) -print | sort)

if [ "$bad" -ne 0 ]; then
  echo "The layers are crossed (scripts/check_layers.sh lists the rules)." >&2
  exit 1
fi
echo "Layers: every include runs down."
