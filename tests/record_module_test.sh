#!/bin/bash
# The recording module is found from where the program is, never from where
# it was built: a program alone says which package records .mkv (and still
# records .y4m); the same program with the module where an install puts it,
# under any prefix, records .mkv.
#   usage: record_module_test.sh QBTOOL MODULE MODULE_DIR
#   (MODULE_DIR: where an install puts the module, from the programs' directory)
set -uo pipefail
qbtool=$1 module=$2 module_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QB_FRONTEND=headless QB_KEYS="wait:200 Esc" QB_RECORD_SIZE=320x240 ASAN_OPTIONS=detect_leaks=0
failed=0
fail() { echo "FAIL: $*"; failed=1; }

mkdir -p "$work/alone"
cp "$qbtool" "$work/alone/qbtool"
QB_RECORD="$work/a.mkv" "$work/alone/qbtool" testcard >/dev/null 2>"$work/err"
rc=$?
[ "$rc" -eq 2 ] || fail "without the module: exit $rc, not 2"
grep -q "needs the package quillbyte-record (apt-get install quillbyte-record)" "$work/err" ||
  fail "without the module the message names no package: $(cat "$work/err")"
[ ! -e "$work/a.mkv" ] || fail "without the module a .mkv was left"
QB_RECORD="$work/a.y4m" "$work/alone/qbtool" testcard >/dev/null 2>"$work/err" ||
  fail "without the module .y4m fails: $(cat "$work/err")"

prefix="$work/some/other/prefix"
mkdir -p "$prefix/bin" "$prefix/bin/$module_dir"
cp "$qbtool" "$prefix/bin/qbtool"
cp "$module" "$prefix/bin/$module_dir/libqbrecord.so"
QB_RECORD="$work/b.mkv" "$prefix/bin/qbtool" testcard >/dev/null 2>"$work/err" ||
  fail "installed under another prefix: $(cat "$work/err")"
[ -s "$work/b.mkv" ] || fail "installed under another prefix: no recording"
((failed)) || echo "the module is found from where the program is"
exit "$failed"
