// setup: writes SOUND.CFG for the viewer, run on the virtual PC in a window,
// a terminal, or headless.
#include "host/core/issue_place.h"
#include "host/runner.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
  if (const int code = host::PlaceIssue("setup", argc, argv)) return code;
  return host::RunProgram("setup", qb::setup::SetupMain, argc, argv);
}
