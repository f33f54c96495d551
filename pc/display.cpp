#include "pc/display.h"

namespace pc {

uint16_t DisplayState::CellAt(int row, int col) const {
  size_t offset = (size_t(startAddress) + size_t(row) * kTextColumns + size_t(col)) * 2;
  if (offset + 1 >= textMemory.size()) return 0;
  return uint16_t(textMemory[offset] | textMemory[offset + 1] << 8);
}

bool DisplayState::CursorVisible() const {
  if (cursorHidden || (cursorStart & 0x1F) > (cursorEnd & 0x1F)) return false;
  return cursorAddress >= startAddress &&
         cursorAddress < startAddress + kTextColumns * kTextRows;
}

namespace {

void ComposeText(const DisplayState& s, int rows, Frame& out) {
  out.width = kTextColumns * kCellWidth;
  out.height = rows * kCellHeight;
  out.pixels.resize(size_t(out.width) * out.height);
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = DacColour(s.dac, uint8_t(i));

  const bool blinkOn = s.CharacterBlinkOn();
  const bool cursorShown = s.CursorVisible() && s.CursorBlinkOn();
  const int cursorRow = (s.cursorAddress - s.startAddress) / kTextColumns;
  const int cursorCol = (s.cursorAddress - s.startAddress) % kTextColumns;
  const int cursorFrom = s.cursorStart & 0x1F, cursorTo = s.cursorEnd & 0x1F;

  // The preset row scan starts the picture that many scan lines into the
  // first character row; one extra row comes into view at the bottom.
  const int rowScan = s.presetRowScan & 0x1F;
  for (int y = 0; y < out.height; ++y) {
    const int line = y + rowScan;
    const int row = line / kCellHeight;
    const int scan = line % kCellHeight;
    uint32_t* dst = &out.pixels[size_t(y) * out.width];
    for (int col = 0; col < kTextColumns; ++col) {
      const uint16_t cell = s.CellAt(row, col);
      const uint8_t ch = uint8_t(cell & 0xFF), attr = uint8_t(cell >> 8);
      uint8_t fg = attr & 0x0F;
      uint8_t bg = s.blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4;
      if (s.blinkEnabled && (attr & 0x80) && !blinkOn) fg = bg;
      uint8_t bits = s.font[ch * kFontBytesPerChar + scan];
      const bool cursorHere = cursorShown && row == cursorRow && col == cursorCol &&
                              scan >= cursorFrom && scan <= cursorTo;
      if (cursorHere) bits = 0xFF;
      // Line-drawing characters repeat their eighth column in the ninth.
      const bool ninth = cursorHere || ((ch >= 0xC0 && ch <= 0xDF) && (bits & 1));
      const uint32_t f = colours[fg], b = colours[bg];
      for (int x = 0; x < 8; ++x) *dst++ = (bits & (0x80 >> x)) ? f : b;
      *dst++ = ninth ? f : b;
    }
  }
}

void ComposeIndexed(const uint8_t* pixels, int width, int height, const Dac& dac, Frame& out) {
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * height);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(dac, uint8_t(i));
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = colours[pixels[i]];
}

}  // namespace

void ComposeFrame(const DisplayState& s, Frame& out) {
  switch (s.mode) {
    case VideoMode::Text80x25:
      ComposeText(s, kTextRows, out);
      break;
    case VideoMode::Vga320x200:
      ComposeIndexed(s.vgaMemory.data(), 320, 200, s.dac, out);
      break;
    case VideoMode::Svga640x480:
      if (s.surface.size() < size_t(kSurfaceWidth) * kSurfaceHeight) {
        out.width = kSurfaceWidth;
        out.height = kSurfaceHeight;
        out.pixels.assign(size_t(kSurfaceWidth) * kSurfaceHeight, 0);
      } else {
        ComposeIndexed(s.surface.data(), kSurfaceWidth, kSurfaceHeight, s.dac, out);
      }
      break;
  }
}

void ComposeTextPage(const DisplayState& s, int rows, Frame& out) { ComposeText(s, rows, out); }

}  // namespace pc
