// The font loader over a short or odd font file: the input's first byte is
// the font number (any value the preferences file could hold), the rest is
// the file. The character generator must hold the set's 14 rows a character
// from where the number points, blank where the file ends first.
#include "fuzz/qbfuzz.h"
#include "pc/hostlink/display.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qbfuzz::Machine();
  qbfuzz::ResetInput();
  qbfuzz::Input in(data, size);
  qb::fontNumber = in.Byte();
  const std::string_view file = in.Rest();
  qbfuzz::Put(qb::kFontFile, file);
  qbfuzz::RunProgram([] {
    (void)qb::FontName(qb::fontNumber);
    qb::RestoreTextScreen();
  });
  if (qb::fontNumber == qb::kBuiltinFont) return 0;
  const size_t from = size_t(qb::FontOffset(qb::fontNumber));
  const auto& font = qbfuzz::Machine().vga.font;
  for (size_t i = 0; i < 256 * 14; ++i) {
    const uint8_t want = from + i < file.size() ? uint8_t(file[from + i]) : 0;
    qbfuzz::Check(font[i / 14 * pc::kFontBytesPerChar + i % 14] == want, "the set's rows are in the character generator");
  }
  return 0;
}
