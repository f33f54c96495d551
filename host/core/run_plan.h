// The steps every runner takes with a program, whichever front end shows
// it: the PC powered on for the refresh plan, a host link tied to it, the
// program's main run with its ways of ending turned into an exit code, and
// what the PC kept of its words in UTF-8 for the host's own output. The
// native runner (host/runner.cpp) and the browser's (host/browser/browser.cpp)
// each define RunProgram around these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/refresh_plan.h"
#include "pc/hostlink/host_link.h"
#include "pc/machine/machine.h"

namespace host {

using ProgramMain = int (*)(int argc, char** argv);

// Runs `main` as a host process: the build's runner defines it.
int RunProgram(const char* title, ProgramMain main, int argc, char** argv);

// Exit code of a headless run whose scripted keys ran out.
constexpr int kInputExhaustedExit = 124;

struct RunPlan {
  const char* title = "";
  ProgramMain main = nullptr;
  int argc = 0;
  char** argv = nullptr;
  RefreshPlan refresh;
  pc::TimeMode time = pc::TimeMode::Real;
  // The host's sound keeps tens of milliseconds waiting (the browser's
  // worklet): see MachineConfig::soundAheadOfWall.
  bool soundAheadOfWall = false;
  // The PC waits for the wall clock only as a retrace ends (the browser,
  // where each wait is a return to the page): MachineConfig::wallAtFramesOnly.
  bool wallAtFramesOnly = false;
  // Console output before the screen is used goes to standard output, a
  // character at a time where a terminal shows it as it comes, or a line at
  // a time (the browser's console shows each flush as a line).
  bool echoByLine = false;
  // Why a run whose scripted keys ran out was headless, for its message.
  const char* headlessBecause = "headless";

  pc::MachineConfig MachineConfig() const;
  // Powers the PC on for the plan, its console echoed.
  pc::Machine& Boot() const;
  // Runs main on this thread; an exit, a quit asked by the host or the
  // scripted keys running out become its exit code.
  int RunMain() const;
};

// Ties `link` to the machine: the front end hears the PC's sound, while
// `audio`, at the rate it renders.
void AttachLink(pc::Machine& machine, pc::HostLink& link, bool audio);

// Lines the PC kept in code page 437 (Machine::StartupMessages,
// ClosingMessages), in UTF-8.
std::vector<std::string> Utf8Lines(const std::vector<std::string>& cp437);

}  // namespace host
