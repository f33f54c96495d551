// The magazine viewer's main program: module initialisation, start-up,
// the main menu, and the shut-down behind the farewell screen.
#pragma once

namespace qb {

// Starts from every module's state as a fresh process has it, so the host
// may run it again in one process (the tests, the soak).
int QuillbyteMain(int argc, char** argv);

// Every module of the viewer sets its own state back to what a fresh
// process starts with; what belongs to the machine (the kit, the timer
// service, the FM song, the heap) goes when the machine goes.
void ResetModuleState();

}  // namespace qb
