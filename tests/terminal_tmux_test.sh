#!/usr/bin/env bash
# The terminal front end in a real terminal: runs the given command line
# (e.g. build/tools/qbtool/qbtool testcard) in a detached 100x30 tmux pane
# with QB_FRONTEND=terminal, waits for its box drawing and ends it in each
# way a reader can:
#   esc     the end keys (Escape): exit status 0
#   resize  the pane shrunk to 24x6, then 50x15, then back to 100x30 while
#           the program runs: it draws in the small pane, redraws in full in
#           the big one, still takes the end keys, exits 0 and leaves the
#           same screen as without resizing
#   int, term, hup
#           SIGINT, SIGTERM, SIGHUP: the program dies of the signal (exit
#           status 128 + its number)
#   ctrl-c, ctrl-backslash
#           Ctrl-C and Ctrl-\ typed: the program dies of SIGINT (130)
#   suspend Ctrl-Z typed: the job stops with the terminal given back; fg
#           brings it back, drawn again, and the end keys end it (0)
#   close   the pane closed under it: the program ends
# After each (but close) the terminal must be given back, as `stty -a` and
# the pane show in the same pane: canonical mode, echo and signals on, the
# alternate screen left, the cursor shown, default colours, lines wrapping.
# The program runs as a job of a shell with job control, which stays when
# its job dies of Ctrl-C, as an interactive one does.
# Exits 77 (skip) without tmux.
#
# Options, before the command:
#   --wait-for TEXT   wait for TEXT on the screen instead of box drawing
#   --press KEYS      tmux keys to send once the previous --wait-for showed;
#                     --wait-for and --press repeat, in order, to bring the
#                     program where the ways to end it are tried
#   --paste TEXT      TEXT pasted at once (tmux's paste-buffer; a line end
#                     is Enter), in order with --wait-for and --press
#   --ways "W..."     only these ways of ending it (default: all above)
#   --keys "K..."     the tmux keys that end the program (default: Escape)
#   --final TEXT      TEXT must be on the screen once the program has ended
#   --kept TEXT       TEXT must be on the screen once the program has ended,
#                     whichever way it was ended (a start-up line it keeps)
#   --in DIR          each run starts in a fresh copy of DIR's files
# The program runs in a directory of its own (empty unless --in), so files
# it writes go away with the test.
set -u

steps=()  # "wait:TEXT", "press:KEYS" or "paste:TEXT", in order
ready_text=
end_keys=Escape
final_text=
kept_text=
in_dir=
ways="esc resize int term hup ctrl-c ctrl-backslash suspend close"
while [ $# -gt 0 ]; do
  case $1 in
    --wait-for) steps+=("wait:${2-}") ready_text=${2-}; shift 2 || break ;;
    --press) steps+=("press:${2-}"); shift 2 || break ;;
    --paste) steps+=("paste:${2-}"); shift 2 || break ;;
    --ways) ways=${2-}; shift 2 || break ;;
    --keys) end_keys=${2-}; shift 2 || break ;;
    --final) final_text=${2-}; shift 2 || break ;;
    --kept) kept_text=${2-}; shift 2 || break ;;
    --in) in_dir=${2-}; shift 2 || break ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--wait-for TEXT [--press KEYS] [--paste TEXT]...] [--keys KEYS] [--final TEXT] [--in DIR] [--ways W] COMMAND [ARGS...]" >&2
  exit 2
fi
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux not installed: skipped" >&2
  exit 77
fi
[ -z "$ready_text" ] && steps+=("wait:")  # box drawing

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
shows() { if [ -n "$1" ]; then pane | grep -q -F -e "$1"; else shows_boxes; fi; }
alternate_on() { [ "$(tmux_ display -p -t qb '#{alternate_on}')" = 1 ]; }
file_exists() { [ -s "$1" ]; }
running() { kill -0 "$1" 2>/dev/null; }
ended() { ! running "$1"; }
# A mode named in `stty -a` output (file $2, default the one at the end) as
# on (no leading minus).
mode_on() { tr ' ;' '\n\n' <"${2:-$work/stty}" | grep -q -x -e "$1"; }
stopped() { ps -o stat= -p "$1" 2>/dev/null | grep -q '^T'; }
# True when what the pane shows reaches past column $1 and row $2, so the
# program drew there (counted in characters, not bytes).
reaches_past() {
  local text width height
  text=$(pane)
  width=$(printf '%s\n' "$text" | LC_ALL=C.UTF-8 wc -L)
  height=$(printf '%s\n' "$text" | awk 'NF { n = NR } END { print n + 0 }')
  [ "$width" -gt "$1" ] && [ "$height" -gt "$2" ]
}
# Resizes the pane; the program learns of it by SIGWINCH.
pane_size_is() { [ "$(tmux_ display -p -t qb '#{pane_width}x#{pane_height}')" = "$1" ]; }
resize() {
  tmux_ resize-window -t qb -x "$1" -y "$2"
  wait_for 5 pane_size_is "$1x$2" || fail "resize: the pane did not take the size $1x$2"
}
# The pane's lines, wrapped ones joined.
joined() { tmux_ capture-pane -p -J "$@" -t qb; }
# The shell's line, in the default colours: tmux writes a change back to
# them (if the line before had colours) as SGR 39/49/0 ahead of it.
shows_shell_line() {
  joined -e | sed -e 's/^\(\x1b\[\(39\|49\|0\|\)m\)*//' | grep -q -x -F -e "$shell_line"
}

# The program runs in a directory of its own, so paths are made absolute.
program=$1
shift
case $program in
  */*) program=$(realpath "$program") ;;
esac
[ -n "$in_dir" ] && in_dir=$(realpath "$in_dir")
command_line=$(printf '%q ' "$program" "$@")
read -r -a end_key_list <<<"$end_keys"
# What the shell prints once the program is gone: longer than the pane is
# wide, so it shows whether lines wrap again.
shell_line="shell: $(printf '%0110d' 0)"

# $1: how to end the program (see the top). Leaves the pane's stty -a in
# $work/stty, the exit status in $work/rc and what the pane shows at the end
# in $work/final.$1. Returns 1 when the program could not be run to its end.
run_once() {
  local how=$1 step program_pid
  rm -rf "$work/rc" "$work/stty" "$work/stty.stopped" "$work/pid" "$work/cwd"
  mkdir "$work/cwd"
  [ -n "$in_dir" ] && cp -R "$in_dir/." "$work/cwd/"
  # A shell runs the program and stty in the same pane, as a job of its
  # own in the foreground (job control); it never touches the terminal
  # modes itself. A job stopped (status 148) waits for a line, then fg.
  cat >"$work/run.sh" <<EOF
set -m
trap : INT
echo \$\$ >"$work/pid.tmp" && mv "$work/pid.tmp" "$work/pid"
cd "$work/cwd" || exit 1
QB_FRONTEND=terminal QB_AUDIO=0 timeout --foreground -k 5 60 $command_line
rc=\$?
if [ "\$rc" = 148 ]; then
  stty -a >"$work/stty.stopped" 2>&1
  read -r _
  fg >/dev/null
  rc=\$?
fi
echo \$rc >"$work/rc"
stty -a >"$work/stty" 2>&1
echo "$shell_line"
exec sleep 60
EOF
  socket="qb-term-test-$$-$how"
  sockets+=("$socket")
  if ! tmux_ new-session -d -s qb -x 100 -y 30 "bash --norc --noprofile $work/run.sh"; then
    fail "$how: tmux would not start"
    return 1
  fi
  for step in "${steps[@]}"; do
    case $step in
      wait:*)
        if ! wait_for 20 shows "${step#wait:}"; then
          fail "$how: ${step#wait:} not on the screen"
          pane >&2
          return 1
        fi
        ;;
      press:*)
        local keys
        read -r -a keys <<<"${step#press:}"
        tmux_ send-keys -t qb "${keys[@]}"
        ;;
      paste:*)
        printf '%b' "${step#paste:}" | tmux_ load-buffer -b qbpaste -
        tmux_ paste-buffer -d -b qbpaste -t qb
        ;;
    esac
  done
  alternate_on || fail "$how: the program did not use the alternate screen"
  wait_for 5 file_exists "$work/pid"
  program_pid=$(pgrep -P "$(pgrep -P "$(cat "$work/pid")" timeout | head -n1)" | head -n1)
  if [ -z "$program_pid" ]; then
    fail "$how: no program running"
    return 1
  fi

  case $how in
    esc) tmux_ send-keys -t qb "${end_key_list[@]}" ;;
    resize)
      resize 24 6
      resize 50 15
      wait_for 10 reaches_past 24 6 || fail "resize: nothing drawn past 24x6 in a 50x15 pane"
      running "$program_pid" || fail "resize: the program ended when the pane shrank"
      resize 100 30
      wait_for 10 reaches_past 50 15 || fail "resize: nothing drawn past 50x15 once the pane grew back"
      shows "$ready_text" || fail "resize: ${ready_text:-box drawing} not on the screen once the pane grew back"
      tmux_ send-keys -t qb "${end_key_list[@]}"
      ;;
    int | term | hup) kill -"${how^^}" "$program_pid" ;;
    ctrl-c) tmux_ send-keys -t qb C-c ;;
    ctrl-backslash) tmux_ send-keys -t qb 'C-\' ;;
    suspend)
      tmux_ send-keys -t qb C-z
      if wait_for 10 file_exists "$work/stty.stopped"; then
        stopped "$program_pid" || fail "suspend: the program is not stopped"
        local mode
        for mode in icanon echo isig; do
          mode_on "$mode" "$work/stty.stopped" || fail "suspend: $mode left off while stopped"
        done
        alternate_on && fail "suspend: still on the alternate screen while stopped"
        tmux_ send-keys -t qb Enter  # the shell's fg
        wait_for 10 alternate_on || fail "suspend: not back on the alternate screen after fg"
        wait_for 10 shows "$ready_text" || fail "suspend: ${ready_text:-box drawing} not drawn again after fg"
      else
        fail "suspend: the job did not stop on Ctrl-Z"
      fi
      tmux_ send-keys -t qb "${end_key_list[@]}"
      ;;
    close)
      tmux_ kill-server
      wait_for 10 ended "$program_pid" || fail "close: the program still runs after its pane was closed"
      return 1
      ;;
  esac
  if ! wait_for 20 file_exists "$work/stty"; then
    fail "$how: the program did not end"
    pane >&2
    return 1
  fi
  mode_on icanon || fail "$how: canonical mode left off"
  mode_on echo || fail "$how: echo left off"
  mode_on isig || fail "$how: signals left off"
  alternate_on && fail "$how: still on the alternate screen"
  [ "$(tmux_ display -p -t qb '#{cursor_flag}')" = 1 ] || fail "$how: cursor left hidden"
  # Joined, the shell's line is there whole and in the default colours.
  if ! wait_for 5 shows_shell_line; then
    fail "$how: the shell's output is not shown plain and wrapped"
    joined -e | cat -v | tail -n 5 >&2
  fi
  # Trailing blank lines differ with the pane's height; the shell's line is
  # not the program's.
  joined | grep -v -x -F -e "$shell_line" |
    awk 'NF { for (; blank > 0; blank--) print ""; print; next } { blank++ }' >"$work/final.$how"
  # What scrolled up out of the pane counts too.
  if [ -n "$kept_text" ] && ! joined -S - | grep -q -F -e "$kept_text"; then
    fail "$how: \"$kept_text\" not kept on the screen at the end"
    joined -S - >&2
  fi
  case $how in
    esc | resize | suspend)
      if [ -n "$final_text" ] && ! grep -q -F -e "$final_text" "$work/final.$how"; then
        fail "$how: \"$final_text\" not on the screen at the end"
        cat "$work/final.$how" >&2
      fi
      ;;
  esac
}

# expect_rc HOW STATUS WHY
expect_rc() {
  local rc
  rc=$(cat "$work/rc" 2>/dev/null)
  [ "$rc" = "$2" ] || fail "$1: exit status ${rc:-missing}, not $2 ($3)"
}

for how in $ways; do
  case $how in
    esc) run_once esc && expect_rc esc 0 "ended by its keys" ;;
    resize)
      if run_once resize; then
        expect_rc resize 0 "ended by its keys"
        if [ -f "$work/final.esc" ] && ! cmp -s "$work/final.esc" "$work/final.resize"; then
          fail "resize: the screen after the end differs from a run without resizing"
          diff "$work/final.esc" "$work/final.resize" >&2
        fi
      fi
      ;;
    int) run_once int && expect_rc int 130 "killed by SIGINT" ;;
    term) run_once term && expect_rc term 143 "killed by SIGTERM" ;;
    hup) run_once hup && expect_rc hup 129 "killed by SIGHUP" ;;
    ctrl-c) run_once ctrl-c && expect_rc ctrl-c 130 "Ctrl-C is SIGINT" ;;
    ctrl-backslash) run_once ctrl-backslash && expect_rc ctrl-backslash 130 "Ctrl-\\ ends it as SIGINT" ;;
    suspend) run_once suspend && expect_rc suspend 0 "ended by its keys after fg" ;;
    close) run_once close ;;
    *) fail "no way \"$how\" to end a program" ;;
  esac
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
[ "$end_keys" = Escape ] && ended_by=Esc || ended_by=$end_keys
echo "terminal front end: shown and restored ($ended_by; ways: $ways)"
