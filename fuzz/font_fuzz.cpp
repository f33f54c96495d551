// The font loader over a short or odd font file: the input's first byte is
// the font number (any value the preferences file could hold), the rest is
// the file.
#include "fuzz/qbfuzz.h"
#include "textscreen/fonts.h"
#include "viewer/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::Input in(data, size);
  qb::fontNumber = in.Byte();
  qbfuzz::Put(qb::kFontFile, in.Rest());
  qbfuzz::RunProgram([] {
    (void)qb::FontName(qb::fontNumber);
    qb::RestoreTextScreen();
  });
  return 0;
}
