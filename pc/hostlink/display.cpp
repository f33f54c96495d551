#include "pc/hostlink/display.h"

#include <algorithm>
#include <cstring>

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

// The eight pixels of a font byte as all-ones / all-zeros words, leftmost
// first: a pixel is then b ^ (mask & (f ^ b)), with no branch.
struct BitMasks {
  alignas(32) uint32_t m[256][8];
  constexpr BitMasks() : m{} {
    for (int bits = 0; bits < 256; ++bits)
      for (int x = 0; x < 8; ++x) m[bits][x] = (bits & (0x80 >> x)) ? 0xFFFFFFFFu : 0u;
  }
};
constexpr BitMasks kBitMasks;
// Four pixels at once (the compiler's vector extension: SSE2 on x86-64).
typedef uint32_t Pixels4 __attribute__((vector_size(16)));

// What a cell needs for each of its scan lines, worked out once a row.
struct CellPaint {
  const uint8_t* glyph;
  uint32_t f, b;
  bool lineDrawing;  // repeats its eighth column in the ninth
};

// Lines [from, to) of a picture `rows` character rows tall; the others are
// left as they are.
void ComposeText(const DisplayState& s, int rows, Frame& out, int from, int to) {
  out.width = kTextColumns * kCellWidth;
  out.height = rows * kCellHeight;
  out.pixels.resize(size_t(out.width) * out.height);
  from = std::max(from, 0);
  to = std::min(to, out.height);
  if (from >= to) return;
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
  CellPaint cells[kTextColumns];
  int y = from;
  for (int line = rowScan + from; y < to;) {
    const int row = line / kCellHeight;
    for (int col = 0; col < kTextColumns; ++col) {
      const uint16_t cell = s.CellAt(row, col);
      const uint8_t ch = uint8_t(cell & 0xFF), attr = uint8_t(cell >> 8);
      uint8_t fg = attr & 0x0F;
      const uint8_t bg = s.blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4;
      if (s.blinkEnabled && (attr & 0x80) && !blinkOn) fg = bg;
      cells[col] = {&s.font[size_t(ch) * kFontBytesPerChar], colours[fg], colours[bg], ch >= 0xC0 && ch <= 0xDF};
    }
    const bool cursorInRow = cursorShown && row == cursorRow;
    for (int scan = line % kCellHeight; scan < kCellHeight && y < to; ++scan, ++y, ++line) {
      uint32_t* const rowStart = &out.pixels[size_t(y) * out.width];
      uint32_t* dst = rowStart;
      for (const CellPaint& c : cells) {
        const uint8_t bits = c.glyph[scan];
        const Pixels4 b = {c.b, c.b, c.b, c.b}, diff = b ^ c.f;
        Pixels4 left, right;
        std::memcpy(&left, &kBitMasks.m[bits][0], sizeof left);
        std::memcpy(&right, &kBitMasks.m[bits][4], sizeof right);
        left = b ^ (left & diff);
        right = b ^ (right & diff);
        std::memcpy(dst, &left, sizeof left);
        std::memcpy(dst + 4, &right, sizeof right);
        dst[8] = (c.lineDrawing && (bits & 1)) ? c.f : c.b;
        dst += kCellWidth;
      }
      // The cursor's scan lines are solid foreground, ninth column too.
      if (cursorInRow && scan >= cursorFrom && scan <= cursorTo) {
        uint32_t* at = rowStart + cursorCol * kCellWidth;
        for (int x = 0; x < kCellWidth; ++x) at[x] = cells[cursorCol].f;
      }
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
      ComposeText(s, kTextRows, out, 0, kTextRows * kCellHeight);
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

namespace {

// Whether a cell on show has its blink bit: only then does the blink phase
// change the picture. Rows 25 and 26 count too: the row scan brings them up.
bool AnyBlinkingCell(const DisplayState& s) {
  for (int row = 0; row <= kTextRows + 1; ++row)
    for (int col = 0; col < kTextColumns; ++col)
      if (s.CellAt(row, col) & 0x8000) return true;
  return false;
}

}  // namespace

bool SamePicture(const DisplayState& a, const DisplayState& b) {
  if (a.mode != b.mode || a.dac != b.dac) return false;
  switch (a.mode) {
    case VideoMode::Text80x25:
      return a.startAddress == b.startAddress && a.presetRowScan == b.presetRowScan &&
             a.cursorAddress == b.cursorAddress && a.cursorStart == b.cursorStart && a.cursorEnd == b.cursorEnd &&
             a.cursorHidden == b.cursorHidden && a.blinkEnabled == b.blinkEnabled &&
             (!a.blinkEnabled || a.CharacterBlinkOn() == b.CharacterBlinkOn() || !AnyBlinkingCell(a)) &&
             (!a.CursorVisible() || a.CursorBlinkOn() == b.CursorBlinkOn()) && a.textMemory == b.textMemory &&
             a.font == b.font;
    case VideoMode::Vga320x200:
      return a.vgaMemory == b.vgaMemory;
    case VideoMode::Svga640x480:
      return a.surface == b.surface;
  }
  return false;
}

namespace {

// 64-bit FNV-1a, then a final mix so that nearby inputs spread.
struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  }
  void Add(uint64_t v) {
    for (int i = 0; i < 8; ++i) h = (h ^ uint8_t(v >> (8 * i))) * 0x100000001B3ull;
  }
  uint64_t Done() const {
    uint64_t x = h;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
  }
};

}  // namespace

void TextLineNames(const DisplayState& s, uint64_t* names) {
  // What every line depends on: the font and the text colours.
  Fnv common;
  common.Add(s.font.data(), s.font.size());
  common.Add(s.dac.data(), 16 * 3);
  common.Add(uint64_t(s.blinkEnabled));
  const bool cursorShown = s.CursorVisible() && s.CursorBlinkOn();
  const int cursorAt = s.cursorAddress - s.startAddress;
  const int rowScan = s.presetRowScan & 0x1F;
  const int lines = kTextRows * kCellHeight;
  for (int y = 0; y < lines;) {
    const int row = (y + rowScan) / kCellHeight;
    uint8_t cells[kTextColumns * 2];
    bool blinks = false;
    for (int col = 0; col < kTextColumns; ++col) {
      const uint16_t cell = s.CellAt(row, col);
      cells[col * 2] = uint8_t(cell);
      cells[col * 2 + 1] = uint8_t(cell >> 8);
      blinks = blinks || (cell & 0x8000);
    }
    Fnv line = common;
    line.Add(cells, sizeof cells);
    if (s.blinkEnabled && blinks) line.Add(uint64_t(s.CharacterBlinkOn()) + 2);
    if (cursorShown && cursorAt / kTextColumns == row)
      line.Add(uint64_t(cursorAt % kTextColumns) << 16 | uint64_t(s.cursorStart & 0x1F) << 8 | (s.cursorEnd & 0x1F));
    for (int scan = (y + rowScan) % kCellHeight; scan < kCellHeight && y < lines; ++scan, ++y) {
      Fnv named = line;
      named.Add(uint64_t(scan) + 0x100);
      names[y] = named.Done() | 1;  // never 0, which says "no name"
    }
  }
}

void ComposeTextPage(const DisplayState& s, int rows, Frame& out) { ComposeText(s, rows, out, 0, rows * kCellHeight); }

void ComposeTextLines(const DisplayState& s, int from, int to, Frame& out) { ComposeText(s, kTextRows, out, from, to); }

}  // namespace pc
