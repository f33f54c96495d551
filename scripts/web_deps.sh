#!/bin/bash
# Compiles the libraries the PC plays its music with (libbinio, AdPlug,
# libopenmpt) to static WebAssembly libraries, from Debian's source packages
# of exactly the versions the native build links (those of the installed -dev
# packages), into one prefix. Each is built once: a rebuild happens only when
# the installed version changes. apt-get source needs a deb-src entry; where
# the machine has none for the archive the -dev packages came from, one is
# added for that archive alone (as root).
# usage: scripts/web_deps.sh DEPS_DIR JOBS     (prints the prefix's path last)
set -euo pipefail
deps=$(realpath -m "$1")
jobs=$2
prefix=$deps/prefix
mkdir -p "$deps/src" "$prefix"
export EM_PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Position-independent code is not needed for a static link; exceptions are:
# libopenmpt reports a module it cannot read by throwing, and the programs
# end by throwing too.
export CFLAGS="-O2 -fexceptions" CXXFLAGS="-O2 -fexceptions"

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

# Unpacks SOURCE=VERSION under src/ (Debian's patches applied); prints its directory.
fetch() {
  local src=$1 version=$2 upstream dir
  upstream=${version#*:}
  upstream=${upstream%-*}
  dir=$deps/src/$src-$upstream
  if [ ! -d "$dir" ]; then
    (cd "$deps/src" && apt-get source -qq --only-source "$src=$version" >/dev/null 2>"$deps/src/$src.log") || {
      if grep -q "deb-src" "$deps/src/$src.log"; then
        add_deb_src
        (cd "$deps/src" && apt-get source -qq --only-source "$src=$version" >/dev/null)
      else
        cat "$deps/src/$src.log" >&2
        exit 1
      fi
    }
  fi
  echo "$dir"
}

# Runs a build step quietly, printing its log when it fails.
quiet() {
  local log=$deps/build.log
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
}

build_libbinio() {
  local dir=$1
  cd "$dir"
  [ -x configure ] || quiet autoreconf -fi
  quiet emconfigure ./configure --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static
  quiet emmake make -j"$jobs"
  quiet emmake make install
}

build_adplug() {
  local dir=$1
  cd "$dir"
  # Debian's patches change Makefile.am: regenerate, as Debian's build does.
  quiet autoreconf -fi
  quiet emconfigure ./configure --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static
  # The library and its pkg-config file; not the player database tool.
  quiet emmake make -j"$jobs" src/libadplug.la
  quiet emmake make install-libLTLIBRARIES install-pkgincludeHEADERS install-pkgconfigDATA
}

build_libopenmpt() {
  local dir=$1 codec without=()
  cd "$dir"
  for codec in mpg123 ogg vorbis vorbisfile zlib portaudio portaudiocpp pulseaudio sndfile flac; do
    without+=("--without-$codec")
  done
  quiet emconfigure ./configure --host=wasm32-unknown-none --prefix="$prefix" --disable-shared --enable-static \
    --disable-openmpt123 --disable-examples --disable-tests --disable-doxygen-doc "${without[@]}"
  quiet emmake make -j"$jobs"
  quiet emmake make install
}

# Dependency order: AdPlug reads binio's pkg-config file.
for dev in libbinio-dev libadplug-dev libopenmpt-dev; do
  read -r src version < <(source_of "$dev")
  stamp=$prefix/.built-$src-$version
  [ -e "$stamp" ] && continue
  echo "Building $src $version for the web ..." >&2
  dir=$(fetch "$src" "$version")
  case $src in
    libbinio) (build_libbinio "$dir") ;;
    adplug) (build_adplug "$dir") ;;
    libopenmpt) (build_libopenmpt "$dir") ;;
    *) echo "no web build for $src" >&2; exit 1 ;;
  esac
  rm -f "$prefix"/.built-"$src"-*
  touch "$stamp"
done
echo "$prefix"
