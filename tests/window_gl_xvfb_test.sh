#!/usr/bin/env bash
# No OpenGL library in a window that does not draw with it: on a virtual X
# display (Xvfb, whose OpenGL is Mesa's llvmpipe) the window is opened on a
# machine that looks as if it had a GPU (a device file /dev/dri/renderD128,
# faked in a mount namespace of the test's own, so nothing else sees it),
# with LIBGL_ALWAYS_SOFTWARE=1 too, and with none; each time no OpenGL
# library (libGL, libGLX, libEGL, a Mesa driver, LLVM) may be mapped into
# the process while it shows its picture. With OpenGL asked for by name
# (SDL_RENDER_DRIVER=opengl) the libraries must be seen, which shows the
# check sees them.
#
#   tests/window_gl_xvfb_test.sh PROGRAM [ARGS...]   (e.g. qbtool testcard)
#
# Exit: 0 passed, 1 a check failed, 2 usage, 77 a tool is missing or no
# mount namespace can be made (not root).
set -u

if (($# < 1)); then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi
source "$(dirname "$0")/xvfb_session.sh"
xvfb_needs Xvfb xdotool unshare

program=$(realpath "$1")
shift
out=${QB_XVFB_OUT:-$(mktemp -d /tmp/qb-window-gl-test.XXXXXX)}
mkdir -p "$out/probe/u" "$out/probe/w" || exit 1
if ! unshare -m --propagation private \
  mount -t overlay overlay -o "lowerdir=/dev,upperdir=$out/probe/u,workdir=$out/probe/w" /dev 2>/dev/null; then
  echo "$0: no mount namespace with an overlay on /dev here (needs root): skipped" >&2
  rm -rf "$out"
  exit 77
fi
xvfb_start 1280 1024

gl_libraries='lib(GL|GLX|EGL|GLdispatch|gallium|LLVM)[-_.a-z0-9]*\.so|_dri\.so'

# run NAME FAKE_GPU ENV...: the program in a window with the settings;
# leaves the OpenGL libraries it has mapped in $out/NAME.gl.
run() {
  local name=$1 fake=$2 prog win
  shift 2
  local fake_dev=
  if ((fake)); then
    mkdir -p "$out/$name.dev/u" "$out/$name.dev/w"
    # /dev as it is, with a GPU's device file more, seen by this program alone.
    fake_dev="mount -t overlay overlay -o lowerdir=/dev,upperdir=$out/$name.dev/u,workdir=$out/$name.dev/w /dev &&
      mkdir -p /dev/dri && : >/dev/dri/renderD128 &&"
  fi
  unshare -m --propagation private sh -c "$fake_dev exec env QB_FRONTEND=window QB_AUDIO=0 QB_SCALE=2 \"\$@\"" sh \
    "$@" "$program" "${args[@]}" >"$out/$name.log" 2>&1 &
  prog=$!
  owned+=("$prog")
  win=$(x xdotool search --sync --onlyvisible --pid "$prog" 2>/dev/null | head -n 1)
  if [[ -z $win ]]; then
    # The pid is unshare's until it execs: the program keeps it.
    fail "$name: no window appeared (see $out/$name.log)"
    stop "$prog"
    return
  fi
  sleep 1  # drawn for a while
  grep -E -o "$gl_libraries" "/proc/$prog/maps" | sort -u >"$out/$name.gl"
  stop "$prog"
}

args=("$@")
run fake-gpu 1
run fake-gpu-told-software 1 LIBGL_ALWAYS_SOFTWARE=1
run no-gpu 0
run opengl-by-name 0 SDL_RENDER_DRIVER=opengl
for name in fake-gpu fake-gpu-told-software no-gpu; do
  [[ -s $out/$name.gl ]] && fail "$name: OpenGL libraries mapped: $(tr '\n' ' ' <"$out/$name.gl")"
done
[[ -s $out/opengl-by-name.gl ]] || fail "opengl-by-name: no OpenGL library seen, so the check sees nothing"

if ((failures > 0)); then
  echo "$failures check(s) failed (files in $out)" >&2
  exit 1
fi
echo "window: no OpenGL library loaded where it does not draw ($(tr '\n' ' ' <"$out/opengl-by-name.gl")where asked by name)"
rm -rf "$out"
