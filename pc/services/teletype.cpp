/*
 * Draws console characters into a graphics screen's pixels. ScreenOf picks the buffer by mode. Put
 * takes row and column from the VGA's cursor address, draws or moves, scrolls at the bottom and
 * stores the address back, so no position is kept here between calls.
 */
#include "pc/services/teletype.h"

#include <algorithm>
#include <cstring>

#include "pc/devices/builtin_font.h"
#include "pc/devices/vga.h"

namespace pc::teletype {

namespace {

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

struct Screen {
  uint8_t* pixels;
  int width, height;
};

Screen ScreenOf(Vga& vga) {
  if (vga.mode == VideoMode::Vga320x200) return {vga.vgaMemory.data(), 320, 200};
  // The surface counts only at its full size; otherwise null pixels make Put return without moving
  // the cursor.
  if (vga.surface.size() != size_t(kSurfaceWidth) * kSurfaceHeight) return {nullptr, 0, 0};
  return {vga.surface.data(), kSurfaceWidth, kSurfaceHeight};
}

void DrawGlyph(const Screen& s, int row, int col, uint8_t c, uint8_t colour) {
  const uint8_t* glyph = &kBuiltinFont8x16[size_t(c) * kGlyphHeight];
  for (int y = 0; y < kGlyphHeight; ++y) {
    uint8_t* line = s.pixels + size_t(row * kGlyphHeight + y) * size_t(s.width) + size_t(col * kGlyphWidth);
    for (int x = 0; x < kGlyphWidth; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
  }
}

// One text row up; the new bottom row is colour 0.
void ScrollUp(const Screen& s, int rows) {
  const size_t rowBytes = size_t(s.width) * kGlyphHeight;
  std::memmove(s.pixels, s.pixels + rowBytes, rowBytes * size_t(rows - 1));
  std::memset(s.pixels + rowBytes * size_t(rows - 1), 0, rowBytes);
}

}  // namespace

int Columns(VideoMode mode) { return mode == VideoMode::Vga320x200 ? 40 : 80; }

int Rows(VideoMode mode) {
  switch (mode) {
    // 200 / 16 gives 12 rows; the last 8 pixel lines belong to no cell and do not scroll.
    case VideoMode::Vga320x200: return 200 / kGlyphHeight;
    case VideoMode::Svga640x480: return kSurfaceHeight / kGlyphHeight;
    default: return kTextRows;
  }
}

void Put(Vga& vga, uint8_t c, uint8_t colour) {
  const Screen s = ScreenOf(vga);
  if (!s.pixels) return;
  const int columns = Columns(vga.mode), rows = Rows(vga.mode);
  // An address past the last row is held to it: in 40x12, 1000 gives row 25, so row 11, column 0.
  int row = std::min(vga.CursorAddress() / columns, rows - 1), col = vga.CursorAddress() % columns;
  auto lineFeed = [&] {
    if (++row < rows) return;
    ScrollUp(s, rows);
    row = rows - 1;
  };
  switch (c) {
    case 8:
      if (col > 0) --col;
      break;
    case 10:
      lineFeed();
      break;
    case 13:
      col = 0;
      break;
    default:
      DrawGlyph(s, row, col, c, colour);
      // Wraps at once, so a character in the bottom right cell scrolls the picture.
      if (++col >= columns) {
        col = 0;
        lineFeed();
      }
      break;
  }
  vga.SetCursorAddress(uint16_t(row * columns + col));
}

}  // namespace pc::teletype
