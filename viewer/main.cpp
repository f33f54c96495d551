// quillbyte: the magazine viewer, run on the virtual PC in a window, a
// terminal, or headless.
#include "host/core/issue_place.h"
#include "host/runner.h"
#include "viewer/quillbyte.h"

int main(int argc, char** argv) {
  if (const int code = host::PlaceIssue("quillbyte", argc, argv)) return code;
  return host::RunProgram("quillbyte", qb::QuillbyteMain, argc, argv);
}
