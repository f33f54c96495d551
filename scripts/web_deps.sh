#!/bin/bash
# Fetches the sources of the libraries the PC plays its music with (libbinio,
# AdPlug, libopenmpt): Debian's source packages of exactly the versions the
# native build links (those of the installed -dev packages), with Debian's
# patches applied, each under DEPS_DIR/src/ once and linked as DEPS_DIR/NAME
# (libbinio, adplug, libopenmpt) for the browser edition's build to compile
# (host/browser/libraries.cmake). apt-get source needs a deb-src entry; where
# the machine has none for the archive the -dev packages came from, one is
# added for that archive alone (as root).
# usage: scripts/web_deps.sh DEPS_DIR     (prints DEPS_DIR's full path last)
set -euo pipefail
deps=$(realpath -m "$1")
mkdir -p "$deps/src"

# "SOURCE VERSION" of the source package a binary package was built from.
source_of() { dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1"; }

# The archives (URI, suite, component) the installed -dev packages came from.
archives_of() {
  local pkg version
  for pkg in "$@"; do
    version=$(dpkg-query -W -f='${Version}' "$pkg")
    apt-cache madison "$pkg" | awk -F'|' -v v="$version" '
      { gsub(/^ +| +$/, "", $2); if ($2 != v) next
        split($3, f, " "); split(f[2], sc, "/"); print f[1], sc[1], (sc[2] == "" ? "main" : sc[2]) }'
  done | sort -u
}

# The Signed-By an existing entry gives the archive at URI, if any.
signed_by_of() {
  local uri=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk -v RS= -v uri="$uri" 'index($0, uri) && match($0, /Signed-By:[ \t]*[^\n]+/) {
      s = substr($0, RSTART, RLENGTH); sub(/Signed-By:[ \t]*/, "", s); print s; exit }' "$f"
  done | head -n1
}

add_deb_src() {
  local list=/etc/apt/sources.list.d/quillbyte-deb-src.sources
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source needs a deb-src entry for the Debian archive the libraries came from." >&2
    echo "Add one (as root), or run this script as root to have it added to $list." >&2
    exit 1
  fi
  echo "Adding deb-src entries for the installed libraries' archive: $list" >&2
  : >"$list.new"
  while read -r uri suite component; do
    [ -n "$uri" ] || continue
    {
      echo "Types: deb-src"
      echo "URIs: $uri"
      echo "Suites: $suite"
      echo "Components: $component"
      signed=$(signed_by_of "$uri")
      [ -z "$signed" ] || echo "Signed-By: $signed"
      echo
    } >>"$list.new"
  done < <(archives_of libbinio-dev libadplug-dev libopenmpt-dev)
  if [ ! -s "$list.new" ]; then
    rm -f "$list.new"
    echo "No Debian archive is known for the installed libraries (apt-cache madison)." >&2
    exit 1
  fi
  mv "$list.new" "$list"
  apt-get update -qq
}

# Unpacks SOURCE=VERSION (Debian's patches applied) into a directory of that
# version's own under src/, once; prints the tree's directory.
fetch() {
  local src=$1 version=$2 upstream work
  upstream=${version#*:}
  upstream=${upstream%-*}
  work=$deps/src/${src}_${version//:/_}
  if [ ! -e "$work/.unpacked" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq --only-source "$src=$version" >/dev/null 2>"$work/apt.log") || {
      if grep -q "deb-src" "$work/apt.log"; then
        add_deb_src
        (cd "$work" && apt-get source -qq --only-source "$src=$version" >/dev/null 2>"$work/apt.log") ||
          { cat "$work/apt.log" >&2; exit 1; }
      else
        cat "$work/apt.log" >&2
        exit 1
      fi
    }
    touch "$work/.unpacked"
  fi
  echo "$work/$src-$upstream"
}

# Each source tree under a name of its own, for the build to find.
for dev in libbinio-dev libadplug-dev libopenmpt-dev; do
  read -r src version < <(source_of "$dev")
  dir=$(fetch "$src" "$version")
  ln -sfn "$dir" "$deps/$src"
done
echo "$deps"
