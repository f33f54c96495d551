// A way of showing the PC on the real machine. A front end runs on the
// host's main thread while the program runs on its own; everything passes
// through the HostLink.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/core/settings.h"
#include "pc/hostlink/host_link.h"

namespace host {

enum class FrontEndKind { Window, Terminal, Headless };

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Takes over the window or terminal. False when it cannot (the runner then
  // falls back to the next kind). `title` names the program.
  virtual bool Open(const std::string& title) = 0;
  // Runs until link.Finished(): shows each new state, feeds keys in, asks the
  // program to quit when the reader closes the window or a signal arrives.
  // Sleeps until a frame is published, a key or window event arrives, or a
  // deadline of its own comes, never on a polling timer. Calls `chores` for
  // the host's other work on this thread (watching the audio device) when
  // it wakes, and by the time in milliseconds chores last returned (-1: no
  // time of its own).
  virtual void Run(pc::HostLink& link, const std::function<int()>& chores) = 0;
  // Whether this front end keeps showing the program's last screen once
  // the program has ended (a window: nothing else would show it), and does
  // so until the reader lets it go: a key, a click, the window closed.
  virtual bool KeepsLastScreen() const { return false; }
  virtual void KeepLastScreen(pc::HostLink&) {}
  // The signal (SIGINT, SIGTERM, SIGHUP) that asked the program to end, 0
  // when none did: once the front end is closed and what stays readable is
  // written, the process ends by it.
  virtual int QuitSignal() const { return 0; }
  // Gives the window or terminal back. Must be safe to call more than once.
  virtual void Close() = 0;
};

std::unique_ptr<FrontEnd> MakeWindowFrontEnd(const HostSettings& settings);
// The refresh rate of the display a window would open on, 0 when unknown
// (call after WindowAvailable).
int WindowDisplayHz();
std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(const HostSettings& settings);

// True when a window could be opened here (a display is reachable).
bool WindowAvailable();
// True when a terminal is there: standard input and output are one, or the
// process has a controlling terminal (its output may then be a pipe or file).
bool TerminalAvailable();

}  // namespace host
