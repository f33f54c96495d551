// What the terminal front end writes: the PC's screen as character cells in
// 24-bit colour, and the escape sequences that bring the terminal from the
// cells it shows to the next frame's (only the cells that changed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/hostlink/display.h"

namespace host {

class TerminalPainter {
 public:
  // One character cell as drawn on the terminal.
  struct Cell {
    uint32_t fg = 0, bg = 0;  // 0x00RRGGBB
    uint8_t ch = ' ';         // code page 437
    bool operator==(const Cell&) const = default;
  };

  // The terminal's size in cells; what it shows is then unknown, so the next
  // frame is written whole.
  void Resize(int cols, int rows);
  // The bytes that turn what the terminal shows into this state's picture
  // (empty when nothing changed); valid until the next call.
  const std::string& Paint(const pc::DisplayState& s);

 private:
  void ComposeText(const pc::DisplayState& s);
  void FollowInView(const std::vector<uint16_t>& text, int cursorRow, int shownRows);
  void ComposePixels(const uint8_t* pixels, int width, int height, const pc::Dac& dac);
  void Emit();

  int cols_ = pc::kTextColumns, rows_ = pc::kTextRows;
  std::vector<Cell> shadow_, want_;
  std::vector<uint16_t> lastText_;  // the 80x25 cells of the last text frame, as in text memory
  int viewTop_ = 0;             // the first of them a short terminal shows
  std::string out_;
  uint32_t penFg_ = 0xFFFFFFFF, penBg_ = 0xFFFFFFFF;
  int cursorRow_ = -1, cursorCol_ = -1;  // where the PC's cursor goes this frame (-1: hidden)
  int shownRow_ = -1, shownCol_ = -1;
  int cursorShown_ = -1;  // -1: unknown
};

}  // namespace host
