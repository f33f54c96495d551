// The magazine viewer's main program: module initialisation, start-up,
// the main menu, and the shut-down behind the farewell screen.
#pragma once

namespace qb {

int QuillbyteMain(int argc, char** argv);

}  // namespace qb
