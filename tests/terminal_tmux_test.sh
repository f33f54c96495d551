#!/usr/bin/env bash
# The terminal front end in a real terminal: runs the given command line
# (e.g. build/tools/qbtool/qbtool testcard) in a detached 100x30 tmux pane
# with QB_FRONTEND=terminal, waits for its box drawing, ends it with Esc and
# checks the terminal was given back: canonical mode and echo on, the
# alternate screen left, the cursor shown. Then again with the pane resized
# while the program runs (what it leaves on the screen must be the same), and
# once more ending it with SIGTERM. Exits 77 (skip) without tmux.
#
# Options, before the command:
#   --wait-for TEXT   wait for TEXT on the screen instead of box drawing
#   --keys "K..."     the tmux keys that end the program (default: Escape)
#   --final TEXT      TEXT must be on the screen once the program has ended
# The program runs in an empty directory of its own, so files it writes go
# away with the test.
set -u

wait_text=
end_keys=Escape
final_text=
while [ $# -gt 0 ]; do
  case $1 in
    --wait-for) wait_text=${2-}; shift 2 || break ;;
    --keys) end_keys=${2-}; shift 2 || break ;;
    --final) final_text=${2-}; shift 2 || break ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--wait-for TEXT] [--keys KEYS] [--final TEXT] COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not installed: skipped" >&2
  exit 77
fi

work=$(mktemp -d)
export TMUX_TMPDIR="$work"  # the servers' sockets go with the rest
unset TMUX
# A tmux server of our own for each run, so nothing else is touched.
socket=
sockets=()
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  for socket in "${sockets[@]}"; do tmux_ kill-server >/dev/null 2>&1; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Polls `$@` every 0.1 s for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  while [ "$tries" -gt 0 ]; do
    if "$@"; then return 0; fi
    sleep 0.1
    tries=$((tries - 1))
  done
  return 1
}

pane() { tmux_ capture-pane -p -t qb; }
shows_boxes() { pane | grep -q -F -e '─' -e '═' -e '│'; }
shows_text() { pane | grep -q -F -e "$wait_text"; }
shows_start() { if [ -n "$wait_text" ]; then shows_text; else shows_boxes; fi; }
alternate_on() { [ "$(tmux_ display -p -t qb '#{alternate_on}')" = 1 ]; }
file_exists() { [ -s "$1" ]; }
# A mode named in `stty -a` output as on (no leading minus).
mode_on() { tr ' ;' '\n\n' <"$work/stty" | grep -q -x -e "$1"; }

# The program runs in a directory of its own, so a path to it is made
# absolute first.
program=$1
shift
case $program in
  */*) program=$(realpath "$program") ;;
esac
command_line=$(printf '%q ' "$program" "$@")
mkdir "$work/cwd"
read -r -a end_key_list <<<"$end_keys"

# $1: what to do with the program: esc (end it with the end keys), resize
# (resize the pane, then the end keys) or term (SIGTERM). Leaves the pane's
# stty -a in $work/stty, the exit status in $work/rc and what the pane shows
# at the end in $work/final.$1.
run_once() {
  local how=$1
  rm -f "$work/rc" "$work/stty" "$work/pid"
  # A plain non-interactive shell runs the program and stty in the same
  # pane; it never touches the terminal modes itself.
  cat >"$work/run.sh" <<EOF
echo \$\$ >"$work/pid.tmp" && mv "$work/pid.tmp" "$work/pid"
cd "$work/cwd" || exit 1
QB_FRONTEND=terminal QB_AUDIO=0 timeout --foreground -k 5 60 $command_line
echo \$? >"$work/rc"
stty -a >"$work/stty" 2>&1
exec sleep 60
EOF
  socket="qb-term-test-$$-$how"
  sockets+=("$socket")
  if ! tmux_ new-session -d -s qb -x 100 -y 30 "sh $work/run.sh"; then
    fail "$how: tmux would not start"
    return
  fi
  if ! wait_for 20 shows_start; then
    fail "$how: ${wait_text:-box drawing} not on the screen"
    pane >&2
    return
  fi
  alternate_on || fail "$how: the program did not use the alternate screen"
  case $how in
    esc) tmux_ send-keys -t qb "${end_key_list[@]}" ;;
    resize)
      tmux_ resize-window -t qb -x 120 -y 40
      sleep 0.5
      tmux_ send-keys -t qb "${end_key_list[@]}"
      ;;
    term)
      local shell_pid timeout_pid
      shell_pid=$(cat "$work/pid")
      timeout_pid=$(pgrep -P "$shell_pid" timeout | head -n1)
      # timeout hands the signal on to the program.
      [ -n "$timeout_pid" ] && kill -TERM "$timeout_pid"
      ;;
  esac
  if ! wait_for 20 file_exists "$work/stty"; then
    fail "$how: the program did not end"
    pane >&2
    return
  fi
  mode_on icanon || fail "$how: canonical mode left off"
  mode_on echo || fail "$how: echo left off"
  mode_on isig || fail "$how: signals left off"
  alternate_on && fail "$how: still on the alternate screen"
  [ "$(tmux_ display -p -t qb '#{cursor_flag}')" = 1 ] || fail "$how: cursor left hidden"
  # Trailing blank lines differ with the pane's height.
  pane | awk 'NF { for (; blank > 0; blank--) print ""; print; next } { blank++ }' >"$work/final.$how"
  if [ -n "$final_text" ] && [ "$how" != term ] && ! grep -q -F -e "$final_text" "$work/final.$how"; then
    fail "$how: \"$final_text\" not on the screen at the end"
    cat "$work/final.$how" >&2
  fi
}

run_once esc
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = 0 ] || fail "esc: exit status ${rc:-missing}, not 0"

run_once resize
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = 0 ] || fail "resize: exit status ${rc:-missing}, not 0"
if ! cmp -s "$work/final.esc" "$work/final.resize"; then
  fail "resize: the screen after the end differs from a run without resizing"
  diff "$work/final.esc" "$work/final.resize" >&2
fi

run_once term
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = 143 ] || fail "term: exit status ${rc:-missing}, not 143 (killed by SIGTERM)"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
[ "$end_keys" = Escape ] && ended_by=Esc || ended_by=$end_keys
echo "terminal front end: shown and restored ($ended_by, after a resize, SIGTERM)"
