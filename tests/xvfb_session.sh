# A virtual X display for the tests that drive a program on one, sourced by
# them (bash):
#
#   xvfb_needs TOOL...       exits 77 (skip) when a tool is missing
#   xvfb_start W H [--wm]    starts Xvfb (and evilwm) and exports DISPLAY;
#                            exits 1 when Xvfb does not come up
#   x COMMAND...             an X client call with a time limit
#   stop PID                 ends a process of ours, by force if it must
#   fail TEXT                notes a failed check (see $failures)
#   wait_until SECONDS COMMAND...   polls COMMAND every 0.1 s
#   wait_exit PID SECONDS    waits for PID (a child) to end; sets RC
#   lots_of COLOUR FILE MIN [CROP]
#                            FILE (a screenshot; or its CROP, WxH+X+Y) has
#                            MIN or more pixels of COLOUR (#rrggbb)
#
# Files go to $out, which the test sets before xvfb_start; xvfb_cleanup
# (run at exit) ends Xvfb, the window manager and the PIDs in $owned.

failures=0
owned=()
xvfb=
wm=

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

xvfb_needs() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$0: needs $tool (scripts/packages.sh test installs the tools)" >&2
      exit 77
    fi
  done
}

stop() {  # pid: ends a process of ours, by force if it does not go
  local pid=$1 i
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 30; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
}

xvfb_cleanup() {
  local pid
  for pid in "${owned[@]}"; do stop "$pid"; done
  stop "$wm"
  stop "$xvfb"
}
trap xvfb_cleanup EXIT

x() { timeout 10 "$@"; }  # every X client call gets a time limit

wait_until() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    "${@:2}" && return 0
    sleep 0.1
  done
  return 1
}

wait_exit() {
  local pid=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      RC=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

lots_of() {
  local want count
  want=$(tr a-f A-F <<<"$1")
  count=$(x convert "$2" ${4:+-crop "$4"} +repage -format %c histogram:info:- 2>/dev/null |
    awk -v want="$want" '$0 ~ want { sub(":", "", $1); n += $1 } END { print n + 0 }')
  ((count >= $3))
}

xvfb_start() {
  # Xvfb takes a free display number itself and tells it on fd 3.
  rm -f "$out/display"  # left by an earlier run into the same $out
  Xvfb -displayfd 3 -screen 0 "${1}x${2}x24" -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
  xvfb=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -s $out/display ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  if ! [[ -s $out/display ]]; then
    echo "FAIL: Xvfb did not start (see $out/xvfb.log)" >&2
    exit 1
  fi
  DISPLAY=:$(tr -dc 0-9 <"$out/display")
  export DISPLAY
  if [[ ${3-} == --wm ]]; then
    evilwm -fn fixed >"$out/wm.log" 2>&1 &
    wm=$!
  fi
}
