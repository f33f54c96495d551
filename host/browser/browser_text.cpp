/*
 * Reads the text screen twice: first to count backgrounds and find the commonest, then to write
 * each row as UTF-8 with marks where the background departs from it. Each row is trimmed and
 * closed on its own, so no pair of marks spans two lines.
 */
#include "host/browser/browser_text.h"

#include <array>
#include <cstdint>

#include "host/core/cp437.h"

namespace host {

namespace {

uint8_t Background(const pc::DisplayState& s, uint16_t cell) {
  const uint8_t attr = uint8_t(cell >> 8);
  // With blinking on, the attribute's top bit means blink, not colour: 0x9F then has background 1,
  // otherwise 9.
  return s.blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4;
}

bool Blank(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF || (ch >= 0xB0 && ch <= 0xDF) || ch == 0xFE; }

}  // namespace

std::string ScreenText(const pc::DisplayState& s) {
  if (s.mode != pc::VideoMode::Text80x25) return {};
  std::array<int, 16> counts{};
  for (int row = 0; row < pc::kTextRows; ++row)
    for (int col = 0; col < pc::kTextColumns; ++col) ++counts[Background(s, s.CellAt(row, col))];
  uint8_t common = 0;
  // On a tie the lower colour number wins.
  for (uint8_t b = 1; b < counts.size(); ++b)
    if (counts[b] > counts[common]) common = b;

  std::string text;
  for (int row = 0; row < pc::kTextRows; ++row) {
    std::string line;
    size_t kept = 0;  // the line's length up to its last character or mark
    bool marked = false;
    for (int col = 0; col < pc::kTextColumns; ++col) {
      const uint16_t cell = s.CellAt(row, col);
      const bool highlight = Background(s, cell) != common;
      if (highlight != marked) {
        line += highlight ? kMarkStart : kMarkEnd;
        marked = highlight;
        // Marks count as content, so trimming never cuts one off.
        kept = line.size();
      }
      const uint8_t ch = uint8_t(cell & 0xFF);
      if (Blank(ch)) {
        line += ' ';
      } else {
        line += Cp437ToUtf8(ch);
        kept = line.size();
      }
    }
    if (marked) {
      line += kMarkEnd;
      kept = line.size();
    }
    line.resize(kept);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace host
