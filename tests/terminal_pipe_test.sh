#!/usr/bin/env bash
# A program started from a terminal with its output piped (`prog | cat`) and
# no display: the front end is still the terminal, drawn on the controlling
# terminal and read from it, while the pipe gets only what the program
# prints (its last text screen), never the terminal's escape sequences.
# Runs the given command line (e.g. qbtool testcard, ended by Escape) in a
# detached tmux pane. Exits 77 (skip) without tmux.
# usage: terminal_pipe_test.sh TEXT_AT_END COMMAND [ARGS...]
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 TEXT_AT_END COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not installed: skipped" >&2
  exit 77
fi
final_text=$1
shift
program=$(realpath "$1")
shift

work=$(mktemp -d)
export TMUX_TMPDIR="$work"
unset TMUX
socket="qb-pipe-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local tries=$(($1 * 10))
  shift
  while [ "$tries" -gt 0 ]; do
    if "$@"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}
shows_boxes() { tmux_ capture-pane -p -t qb | grep -q -F -e '─' -e '═' -e '│'; }
file_exists() { [ -s "$1" ]; }

mkdir "$work/cwd"
cat >"$work/run.sh" <<EOF
cd "$work/cwd" || exit 1
unset DISPLAY WAYLAND_DISPLAY QB_FRONTEND QB_KEYS
QB_AUDIO=0 timeout --foreground -k 5 60 $(printf '%q ' "$program" "$@") | cat >"$work/out"
echo "\${PIPESTATUS[0]}" >"$work/rc"
exec sleep 60
EOF
tmux_ new-session -d -s qb -x 100 -y 30 "bash $work/run.sh" || { echo "FAIL: tmux would not start" >&2; exit 1; }

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
if wait_for 20 shows_boxes; then
  tmux_ send-keys -t qb Escape
  wait_for 20 file_exists "$work/rc" || fail "the program did not end"
  [ "$(cat "$work/rc" 2>/dev/null)" = 0 ] || fail "exit status $(cat "$work/rc" 2>/dev/null), not 0"
  grep -q -F -e "$final_text" "$work/out" || fail "\"$final_text\" did not reach the pipe"
  grep -q $'\x1b' "$work/out" && fail "terminal escape sequences went into the pipe"
else
  fail "nothing drawn in the terminal (a headless run?)"
  tmux_ capture-pane -p -t qb >&2
fi
if [ "$failures" -gt 0 ]; then
  cat "$work/out" >&2 2>/dev/null
  exit 1
fi
echo "piped output: the terminal front end drew on the terminal, the pipe got the last screen"
