#include "viewer/fonts.h"

#include <array>

#include "pc/services/bios.h"
#include "pc/services/dosfile.h"
#include "viewer/globals.h"

namespace qb {

namespace {
constexpr size_t kReadSize = 4096;  // a set is 3584 bytes; the read asks for more
constexpr uint8_t kBytesPerChar = 14;

void Check(int result) {
  if (result != pc::dos::kOk) pc::dos::IoErrorReport(result, kFontFile);
}
}  // namespace

const char* FontName(uint16_t number) {
  static const char* const names[] = {"Medieval",    "Broadway",      "Computer", "Hollow",
                                      "Old English", "Hand Writting", "Normal"};
  return number <= 6 ? names[number] : nullptr;
}

int32_t FontOffset(uint16_t number) {
  static const int32_t offsets[] = {0, 3584, 7312, 11040, 14768, 18496};
  return number <= 5 ? offsets[number] : 0;
}

void LoadFont() {
  if (fontNumber == kBuiltinFont) return;
  pc::dos::File file;
  Check(file.Open(kFontFile, pc::dos::Access::Read));
  if (fontNumber >= 1 && fontNumber <= 5) Check(file.Seek(FontOffset(fontNumber)));
  // Characters a short file does not reach stay blank.
  std::array<uint8_t, kReadSize> buffer{};
  size_t got = 0;
  Check(file.BlockRead(buffer.data(), buffer.size(), got));
  Check(file.Close());

  pc::Registers r;
  r.ax = 0x1100;
  r.bx = uint16_t(kBytesPerChar << 8 | 0);
  r.cx = 256;
  r.dx = 0;
  r.pointer = buffer.data();
  pc::Intr(0x10, r);
}

void RestoreTextScreen() {
  SetTextMode();
  LoadFont();
}

void SetTextMode() {
  pc::Registers r;
  r.ax = 0x0003;
  pc::Intr(0x10, r);
}

}  // namespace qb
