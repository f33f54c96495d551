// The size a window really has on the screen. SDL keeps its own record of
// it, which a window manager that refuses or delays a full-screen request
// leaves wrong: on X11, SDL takes the desktop's size for granted the moment
// it asks and only learns otherwise from a configure event that never comes
// when the request is refused.
#pragma once

struct SDL_Window;

namespace host {

// The window's size in pixels as the window system has it (on X11 asked of
// the X server). False where the window system cannot be asked; SDL's
// record is then all there is.
bool RealWindowSize(SDL_Window* window, int& w, int& h);

}  // namespace host
