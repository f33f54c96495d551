// qbtool runs the programs' code on a headless PC whose screen nobody sees.
// When that code ends the program (an I/O error report, "Open error"), the
// reason it gave on the PC's screen is said on stderr instead.
#pragma once

#include "pc/machine/machine.h"
#include "pc/services/program.h"

namespace qbtool {

// Keeps the lines the booted PC's console writes, for ReportEnd; with
// `echo`, they are printed on stdout as they come too.
void WatchConsole(pc::Machine& machine, bool echo);

// Says on stderr why the program ended (its run time's error report, else
// the last line it wrote) and gives the exit code to end with. Before the PC
// is switched off.
int ReportEnd(const pc::ProgramExit& end);

}  // namespace qbtool
