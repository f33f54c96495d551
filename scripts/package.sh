#!/bin/bash
# Builds the Debian packages into build/package/: quillbyte (the programs and
# the issue) and quillbyte-record (the recording module, which alone needs
# FFmpeg), checks them with lintian, then builds them again from a copy of
# the sources in another directory and checks that both builds give the same
# files, bit for bit.
#   usage: scripts/package.sh [--once]    (--once: skip the second build)
#   install: sudo apt-get install ./build/package/quillbyte_*.deb
#   environment: QB_JOBS=N builds with N jobs (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh package
twice=1
[ "${1:-}" = --once ] && twice=0
umask 022
# The packages' dates: the last commit's, or the changelog's where the
# sources are no git checkout.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH

# Builds the sources in the current directory into build/deb and packs them
# into $1.
build_packages() {
  local out=$1 build=build/deb
  # Debian's hardening flags (fortified functions, read-only relocations, bind
  # now) and its reproducible ones: the current directory is mapped to "." in
  # file names the compiler writes (-ffile-prefix-map).
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_STRIP="$PWD/packaging/strip.sh" -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
  scripts/build.sh "$build" ${QB_JOBS:+-j"$QB_JOBS"}
  rm -rf "$out"
  (cd "$build" && cpack -G DEB -B "$out" >/dev/null)
  rm -rf "$out/_CPack_Packages"
}

build_packages "$PWD/build/package"
debs=(build/package/*.deb)
printf 'built %s\n' "${debs[@]}"
desktop-file-validate packaging/quillbyte.desktop
appstreamcli validate --no-net --explain packaging/quillbyte.metainfo.xml >/dev/null
# Errors fail the build; warnings and the pedantic and informational tags are
# shown (the overrides in packaging/lintian/ give the reasons for those that stay).
lintian --fail-on error --pedantic -I --tag-display-limit 0 "${debs[@]}"

((twice)) || exit 0
# The same sources in a directory of another name and length: what the
# binaries hold must not depend on where they were built.
again=$(mktemp -d /tmp/quillbyte-package-check.XXXXXX)
trap 'rm -rf "$again"' EXIT
mkdir "$again/sources"
# The files git knows and those it does not ignore, as they stand now.
{ git ls-files -z --cached --others --exclude-standard 2>/dev/null || find . -path ./build -prune -o -type f -print0; } |
  tar --null -T - --ignore-failed-read -c 2>/dev/null | tar -x -C "$again/sources"
echo "building again in $again/sources to compare"
(cd "$again/sources" && build_packages "$again/package")
same=1
for deb in "${debs[@]}"; do
  if ! cmp -s "$deb" "$again/package/$(basename "$deb")"; then
    same=0
    echo "$(basename "$deb") differs between the two builds" >&2
    if command -v diffoscope >/dev/null; then
      diffoscope "$deb" "$again/package/$(basename "$deb")" >&2 || true
    else  # which files differ (diffoscope, where installed, says how)
      dpkg-deb -R "$deb" "$again/first" && dpkg-deb -R "$again/package/$(basename "$deb")" "$again/second"
      diff -rq "$again/first" "$again/second" >&2 || true
      rm -rf "$again/first" "$again/second"
    fi
  fi
done
((same)) || exit 1
echo "the second build gave the same files: ${debs[*]##*/}"
