#!/bin/bash
# Unpacks the benchmarks' real inputs from the Debian packages that ship them
# (never copied into the repository): ANSI art from ansilove's examples, flat
# colour GIFs from Apache's directory-listing icons. The package files are
# fetched with apt-get download (no root needed) and unpacked with dpkg-deb
# -x; each input is listed in sources.txt with its package, version and path.
# Without the network or the packages the folder stays empty and the
# benchmark leaves the real-input rows out with a note.
# usage: bench/real/unpack.sh OUTPUT_DIR
set -uo pipefail
out=$1
work=$out/.debs
mkdir -p "$out/ansi" "$out/gif" "$work"
# package: paths inside it
declare -A wanted=(
  [ansilove]="usr/share/doc/ansilove/examples/burps/bs-alove.ans
usr/share/doc/ansilove/examples/burps/bs-ansilove.ans
usr/share/doc/ansilove/examples/cleaner/cl!-al02.ans
usr/share/doc/ansilove/examples/cleaner/cl!-al05.ans
usr/share/doc/ansilove/examples/nail/n-silove.ans"
  [apache2-data]="usr/share/apache2/icons/apache_pb.gif
usr/share/apache2/icons/apache_pb2.gif
usr/share/apache2/icons/small/rainbow.gif
usr/share/apache2/icons/compressed.gif
usr/share/apache2/icons/image2.gif
usr/share/apache2/icons/small/blank.gif"
)
: > "$out/sources.txt.new"
for package in "${!wanted[@]}"; do
  deb=$(ls "$work/${package}"_*.deb 2>/dev/null | head -1)
  if [ -z "$deb" ]; then
    (cd "$work" && apt-get download -q "$package" >/dev/null 2>&1) ||
      { echo "unpack.sh: apt-get download $package failed; its rows are left out" >&2; continue; }
    deb=$(ls "$work/${package}"_*.deb 2>/dev/null | head -1)
  fi
  [ -n "$deb" ] || continue
  rm -rf "$work/$package" && dpkg-deb -x "$deb" "$work/$package" || continue
  version=$(dpkg-deb -f "$deb" Version)
  while IFS= read -r path; do
    [ -f "$work/$package/$path" ] || continue
    case "$path" in *.ans) kind=ansi ;; *) kind=gif ;; esac
    name=$(basename "$path" | tr '!' '_')
    case "$path" in */small/*) name=small-$name ;; esac
    cp "$work/$package/$path" "$out/$kind/$name"
    echo "$kind/$name	$package $version	/$path" >> "$out/sources.txt.new"
  done <<< "${wanted[$package]}"
done
sort "$out/sources.txt.new" > "$out/sources.txt" && rm -f "$out/sources.txt.new"
exit 0
