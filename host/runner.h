// Runs a program of the virtual PC as a host process: picks the front end,
// starts the program on its own thread, and leaves the terminal readable.
#pragma once

#include "host/core/run_plan.h"

namespace host {

// Exit code when the front end QB_FRONTEND names cannot start.
constexpr int kFrontEndFailedExit = 1;
// Exit code of a run whose program ended well but whose recording or
// screenshot (QB_RECORD, QB_SCREENSHOT) could not be written.
constexpr int kHostOutputFailedExit = 1;

// Prints the visible text screen of the PC to stdout (trailing blank rows
// left out), in colour when `colour` is set.
void PrintTextScreen(bool colour);

}  // namespace host
