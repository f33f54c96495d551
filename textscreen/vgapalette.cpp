#include "textscreen/vgapalette.h"

#include "pc/services/ports.h"

namespace qb {

namespace {
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8, kDacData = 0x3C9;
}  // namespace

Palette paletteBuffer{};
void ResetPaletteBuffer() { paletteBuffer.fill(0); }

void WaitRetrace() {
  while (pc::In(kInputStatus) & kVerticalRetrace) {
  }
  while (!(pc::In(kInputStatus) & kVerticalRetrace)) {
  }
}

void WritePalette() {
  pc::Out(kDacWriteIndex, 0);
  for (uint8_t v : paletteBuffer) pc::Out(kDacData, v);
}

void ReadPalette() {
  pc::Out(kDacReadIndex, 0);
  for (uint8_t& v : paletteBuffer) v = pc::In(kDacData);
}

}  // namespace qb
