// What the monitor shows: a copy of the video state taken at a retrace, and
// the composition of that copy into pixels. Front ends work only from this.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/hostlink/videomemory.h"

namespace pc {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kFontBytesPerChar = 32;  // the character generator keeps 32 scan lines a cell

using Dac = std::array<uint8_t, 768>;  // 256 x (r, g, b), 6 bits each

struct DisplayState {
  VideoMode mode = VideoMode::Text80x25;
  uint64_t frame = 0;  // retrace count, drives blinking

  // Text mode
  std::array<uint8_t, kTextMemoryBytes> textMemory{};
  std::array<uint8_t, 256 * kFontBytesPerChar> font{};
  uint16_t startAddress = 0;  // in cells, latched at the start of the retrace
  uint8_t presetRowScan = 0;  // latched at the end of the retrace
  uint16_t cursorAddress = 0; // in cells
  uint8_t cursorStart = 6, cursorEnd = 7;
  bool cursorHidden = false;
  bool blinkEnabled = true;

  // Graphics modes
  std::array<uint8_t, kVgaMemoryBytes> vgaMemory{};  // mode 13h, 320 x 200 used
  std::vector<uint8_t> surface;                      // 640 x 480 when that mode is up

  Dac dac{};

  bool CharacterBlinkOn() const { return (frame / 16) % 2 == 0; }
  bool CursorBlinkOn() const { return (frame / 8) % 2 == 0; }
  // The cell shown at visible row r (0-based) and column c, counting the
  // start address; cells past the end of text memory show as blank.
  uint16_t CellAt(int row, int col) const;
  bool CursorVisible() const;
};

// A composed picture: native size of the mode (720x400, 320x200, 640x480),
// one 0x00RRGGBB word a pixel.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// 6-bit DAC value to 8 bits, as a VGA monitor sees full scale.
inline uint8_t DacTo8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
inline uint32_t DacColour(const Dac& dac, uint8_t index) {
  const uint8_t* e = &dac[index * 3];
  return (uint32_t(DacTo8(e[0] & 63)) << 16) | (uint32_t(DacTo8(e[1] & 63)) << 8) | DacTo8(e[2] & 63);
}

void ComposeFrame(const DisplayState& state, Frame& out);
// True when the two states compose into the same frame: a front end need not
// compose, upload or write again. The frame counter counts only through the
// blink phases that show.
bool SamePicture(const DisplayState& a, const DisplayState& b);
// Text mode: a name for each of the picture's 400 lines, such that two
// lines with one name (in this state or another) compose to the same pixels:
// made from what the line shows (its 80 cells, its scan line, the font, the
// 16 text colours, the blink phase where a cell of it blinks, the cursor where
// it is in it). A front end keeps the lines it has scaled under their names:
// a scroll shows the same lines a row or a pixel further on, a change to one
// row renames only that row's lines. 64-bit names: lines with the same name
// and other pixels are as likely as two random 64-bit numbers being equal.
void TextLineNames(const DisplayState& state, uint64_t* names);
// Text mode only: lines [from, to) of the 720x400 picture, the others of
// `out` left as they are (`out` sized to the picture), so that a front end
// can compose only the rows it needs.
void ComposeTextLines(const DisplayState& state, int from, int to, Frame& out);
// Text mode only: `rows` rows from the start address, as tall as they come.
void ComposeTextPage(const DisplayState& state, int rows, Frame& out);
constexpr int kTextSurfaceRows = kTextMemoryBytes / (kTextColumns * 2);  // 204

}  // namespace pc
