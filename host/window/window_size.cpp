// Kept apart: the window system's headers define names (None, Bool, Status)
// that clash with ordinary code.
#include "host/window/window_size.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace host {

bool RealWindowSize(SDL_Window* window, int& w, int& h) {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(QB_HAVE_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) return false;
  w = attributes.width;
  h = attributes.height;
  return true;
#else
  (void)window, (void)w, (void)h;
  return false;
#endif
}

}  // namespace host
