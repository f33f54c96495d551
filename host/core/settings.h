// What the environment asks of the host: the front end and how it shows
// and sounds the PC (QB_* variables), read once at start.
#pragma once

#include <string>

namespace host {

struct HostSettings {
  // QB_FRONTEND=window|terminal|headless; empty: choose automatically.
  std::string frontEnd;
  // QB_SCALE=N: window scale factor at start (0: largest that fits).
  int scale = 0;
  // QB_AUDIO=0 turns the host audio device off; QB_AUDIO=null plays into
  // nothing at the device's pace (benchmarks, machines without sound).
  bool audio = true;
  bool nullAudio = false;
  // QB_FULLSCREEN=1 starts the window full screen.
  bool fullscreen = false;
  // QB_REFRESH=host|70: the PC's retrace follows the display or keeps 70 Hz
  // (empty: host where the display does not run at 70 Hz).
  std::string refresh;
  // QB_DISPLAY_HZ=N, headless: the display a recording shows the PC on
  // (0: none, the recording has the monitor's own frames).
  int displayHz = 0;
  // QB_TERMINAL_GRAPHICS=kitty|sixel|text: how the terminal draws (empty:
  // ask the terminal).
  std::string terminalGraphics;

  static HostSettings FromEnvironment();
};

}  // namespace host
