// quillbyte: the magazine viewer, run on the virtual PC in a window, a
// terminal, or headless.
#include "host/runner.h"
#include "viewer/quillbyte.h"

int main(int argc, char** argv) { return host::RunProgram("quillbyte", qb::QuillbyteMain, argc, argv); }
