// Runs a program of the virtual PC as a host process: picks the front end,
// starts the program on its own thread, and leaves the terminal readable.
#pragma once

#include <string>

#include "host/core/frontend.h"

namespace host {

using ProgramMain = int (*)(int argc, char** argv);

// Exit code of a headless run whose scripted keys ran out.
constexpr int kInputExhaustedExit = 124;
// Exit code when the front end QB_FRONTEND names cannot start.
constexpr int kFrontEndFailedExit = 1;
// Exit code of a run whose program ended well but whose recording or
// screenshot (QB_RECORD, QB_SCREENSHOT) could not be written.
constexpr int kHostOutputFailedExit = 1;

int RunProgram(const char* title, ProgramMain main, int argc, char** argv);

// Prints the visible text screen of the PC to stdout (trailing blank rows
// left out), in colour when `colour` is set.
void PrintTextScreen(bool colour);

}  // namespace host
