#!/usr/bin/env bash
# Runs of the programs that a reader's machine interrupts or crowds: killed
# at each step of the first copy into the state directory and of a save
# (strace injects the SIGKILL), killed at random moments (ROUNDS of them, the
# soak), three viewers started together on an empty state directory, an
# issue file that is a hard link to a file elsewhere, a write-protected issue
# with no state directory possible, and a copy of the issue whose files are
# read-only. After every case the next ordinary run must work, no run count
# may be lost, no file of ours may be left and the issue must be unchanged.
# usage: interrupted_runs.sh QUILLBYTE SETUP ISSUE_DIR [ROUNDS] [CROWDS]
#   ROUNDS: random kills (default 0); CROWDS: starts of three at once (default 60)
set -u
viewer=$(realpath "$1") setup=$(realpath "$2") shipped=$(realpath "$3")
rounds=${4:-0} crowds=${5:-60}
command -v strace >/dev/null || { echo "strace is missing (scripts/packages.sh test)" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  mountpoint -q "$work/rofs" 2>/dev/null && umount "$work/rofs"
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export QB_FRONTEND=headless QB_AUDIO=0 ASAN_OPTIONS=detect_leaks=0
export QB_KEYS="wait:3000 Esc wait:2000 Esc wait:2000 Esc"  # the foreword when shown, the main menu
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# An issue as installed: nobody may write it.
issue=$work/issue
cp -r "$shipped" "$issue"
chmod a-w "$issue"/* "$issue"
sums=$(cd "$issue" && sha256sum -- *)
unchanged() { [ "$(cd "$issue" && sha256sum -- *)" = "$sums" ] || fail "$1: the issue's files changed"; }
first=$(od -An -tu1 -N1 "$issue/qb-04.008" | tr -d ' ')
state=$work/state
copy=$state/quillbyte/issue4
count() { od -An -tu1 -N1 "$copy/qb-04.008" 2>/dev/null | tr -d ' '; }
leftovers() { ls -A "$copy" 2>/dev/null | grep -F '.qb~'; }
# (The shell's word of a killed run goes nowhere.)
view() { (cd "$issue" && XDG_STATE_HOME=$state "$@" "$viewer" -nosnd -nogfx >/dev/null 2>"$work/err") 2>/dev/null; }
save() { (cd "$issue" && XDG_STATE_HOME=$state QB_KEYS="Down Enter" "$@" "$setup" 2>&1) 2>/dev/null; }

# 1. A kill at each step of the first copy: the new file just made (its
#    lock, the second flock), written but not on the disk (fsync), on the
#    disk but not yet in its place (rename). Then an ordinary run counts.
for step in flock:when=2 fsync:when=1 renameat,renameat2,rename:when=1; do
  rm -rf "$state"
  view strace -f -o /dev/null -e trace="${step%%:*}" -e inject="${step%%:*}:signal=SIGKILL:${step#*:}"
  [ $? -eq 137 ] || fail "kill at $step: the run was not killed"
  view || fail "kill at $step: the next run failed: $(cat "$work/err")"
  [ "$(count)" = "$((first + 1))" ] || fail "kill at $step: count $(count), not $((first + 1))"
  [ -z "$(leftovers)" ] || fail "kill at $step: left $(leftovers)"
done
# ... and in setup's save, twice in a row: the next save still saves.
rm -rf "$state"
for step in fsync:when=1 renameat,renameat2,rename:when=1; do
  save strace -f -o /dev/null -e trace="${step%%:*}" -e inject="${step%%:*}:signal=SIGKILL:${step#*:}" >/dev/null
  [ -e "$copy/SOUND.CFG" ] && fail "setup killed at $step: a SOUND.CFG was put in place"
done
save | grep -q -F "Setup file saved." || fail "the save after killed saves did not say it saved"
[ "$(od -An -tx1 "$copy/SOUND.CFG" | tr -d ' \n')" = "010020020701803e" ] || fail "SOUND.CFG is not whole"
[ -z "$(leftovers)" ] || fail "killed saves left $(leftovers)"
unchanged "killed runs"

# 2. The soak: kills at random moments, the count never going back.
rm -rf "$state"
last=$first
for round in $(seq 1 "$rounds"); do
  [ $((round % 20)) -eq 1 ] && { rm -rf "$state"; last=$first; }
  view & pid=$!
  sleep "0.0$((RANDOM % 60))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  view || fail "round $round: the run after a kill failed: $(cat "$work/err")"
  now=$(count)
  [ "$now" -gt "$last" ] || fail "round $round: count $now after $last"
  last=$now
done
[ -z "$(leftovers)" ] || fail "random kills left $(leftovers)"

# 3. Three viewers at once on an empty state directory: all run, all count.
bad=0
for crowd in $(seq 1 "$crowds"); do
  rm -rf "$state"
  pids=()
  for i in 1 2 3; do
    (cd "$issue" && XDG_STATE_HOME=$state "$viewer" -nosnd -nogfx >/dev/null 2>"$work/err.$i") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || bad=$((bad + 1)); done
  [ "$(count)" = "$((first + 3))" ] || { bad=$((bad + 1)); echo "crowd $crowd: count $(count)" >&2; }
done
[ "$bad" -eq 0 ] || fail "$bad failed runs or lost counts in $crowds starts of three at once"
unchanged "runs at once"

# 4. A writable issue whose preferences file is a hard link to a file
#    elsewhere: replaced in the issue, the other file untouched.
mine=$work/mine
cp -r "$shipped" "$mine"
printf '\005\000\000' >"$work/elsewhere"
ln -f "$work/elsewhere" "$mine/qb-04.008"
(cd "$mine" && "$viewer" -nosnd -nogfx >/dev/null 2>&1) || fail "hard link: the run failed"
[ "$(od -An -tx1 "$work/elsewhere" | tr -d ' \n')" = "050000" ] || fail "hard link: written through"
[ "$(od -An -tu1 -N1 "$mine/qb-04.008" | tr -d ' ')" = 6 ] || fail "hard link: the issue's file did not count"

# 5. The write-protected issue with no state directory possible (under
#    /proc; on a read-only file system where one can be mounted): the
#    programs run, say why once, and write nothing.
mkdir "$work/rofs"
places=(/proc/qb-none)
mount -t tmpfs -o ro tmpfs "$work/rofs" 2>/dev/null && places+=("$work/rofs")
for place in "${places[@]}"; do
  (cd "$issue" && XDG_STATE_HOME=$place "$viewer" -nosnd -nogfx >/dev/null 2>"$work/err") ||
    fail "no state directory ($place): the viewer failed: $(cat "$work/err")"
  [ "$(grep -c "nothing you change is saved" "$work/err")" = 1 ] || fail "no state directory ($place): not said once"
  [ "$place" != "$work/rofs" ] || grep -q "Read-only file system" "$work/err" || fail "the reason: $(cat "$work/err")"
  (cd "$issue" && XDG_STATE_HOME=$place QB_KEYS="Down Enter" "$setup" 2>/dev/null) |
    grep -q -F "Umm, error saving SOUND.CFG file." || fail "no state directory ($place): setup did not say it failed"
done
unchanged "no state directory"

# 6. A copy of the issue with read-only files, named with --issue: read
#    there, counted in the state directory.
rofiles=$work/rofiles
cp -r "$shipped" "$rofiles"
chmod a-w "$rofiles"/*
rfsums=$(cd "$rofiles" && sha256sum -- *)
rm -rf "$state"
for run in 1 2; do
  XDG_STATE_HOME=$state "$viewer" --issue "$rofiles" -nosnd -nogfx >/dev/null 2>"$work/err" ||
    fail "read-only files: run $run failed: $(cat "$work/err")"
done
[ "$(count)" = "$((first + 2))" ] || fail "read-only files: count $(count) in the state directory"
XDG_STATE_HOME=$state QB_KEYS="Down Enter" "$setup" --issue "$rofiles" | grep -q -F "Setup file saved." ||
  fail "read-only files: setup did not save"
[ "$(cd "$rofiles" && sha256sum -- *)" = "$rfsums" ] || fail "read-only files: the copy changed"

[ "$status" -eq 0 ] && echo "killed first copies and saves, $rounds random kills, $crowds starts of three at once," \
  "a hard link, no state directory, read-only files: every run worked, every count kept, nothing left"
exit "$status"
