// The terminal's text screen in terminals of other sizes than 80x25: a
// short one shows a view that follows the cursor or the rows that change,
// marked where rows lie beyond it, never a row silently cut; a narrow one
// says so; the margins of a picture the terminal draws itself are black
// whatever the terminal's background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/terminal/terminal_paint.h"
#include "host/terminal/terminal_pixels.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/machine/machine.h"

namespace {

// Just enough of a terminal to read back what the painter wrote: cursor
// moves and characters (ASCII; ▲ and ▼ read as ^ and v, any other
// character beyond ASCII as #), everything else skipped.
class Screen {
 public:
  Screen(int cols, int rows) : cols_(cols), cells_(size_t(rows), std::string(size_t(cols), ' ')) {}
  void Apply(const std::string& out) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
        size_t j = i + 2;
        while (j < out.size() && !(out[j] >= '@' && out[j] <= '~')) ++j;
        const std::string params = out.substr(i + 2, j - i - 2);
        if (j < out.size() && out[j] == 'H' && params.find('?') == std::string::npos) {
          row_ = std::stoi(params) - 1;
          col_ = std::stoi(params.substr(params.find(';') + 1)) - 1;
        }
        i = j;
      } else if (uint8_t(out[i]) >= 0x20 && uint8_t(out[i]) < 0x7F) {
        Put(out[i]);
      } else if (uint8_t(out[i]) >= 0xC0) {
        const std::string ch = out.substr(i, uint8_t(out[i]) >= 0xE0 ? 3 : 2);
        Put(ch == "\u25B2" ? '^' : ch == "\u25BC" ? 'v' : '#');
        i += ch.size() - 1;
      }
    }
  }
  std::string Row(int r) const { return cells_[size_t(r)]; }
  void Put(char c) {
    if (row_ >= 0 && row_ < int(cells_.size()) && col_ >= 0 && col_ < cols_) cells_[size_t(row_)][size_t(col_)] = c;
    ++col_;
  }
  // The row that starts with `text`, -1 when none does.
  int RowOf(const std::string& text) const {
    for (size_t r = 0; r < cells_.size(); ++r)
      if (cells_[r].compare(0, text.size(), text) == 0) return int(r);
    return -1;
  }

 private:
  int cols_;
  int row_ = 0, col_ = 0;
  std::vector<std::string> cells_;
};

// A text screen whose rows say their numbers: "row 00" ... "row 24", taken
// into `s`.
pc::Machine& BootWithRowNumbers(pc::DisplayState& s) {
  pc::Machine& m = pc::Boot();
  pc::bios::SetVideoMode(3);
  pc::bios::SetCursorShape(0x20, 0);  // no cursor
  for (int r = 0; r < 25; ++r) {
    pc::crt::GotoXY(1, r + 1);
    char text[8];
    std::snprintf(text, sizeof text, "row %02d", r);
    pc::crt::Write(text);
  }
  m.CaptureDisplay(s);
  return m;
}

TEST(TerminalPainterTest, AShortTerminalFollowsTheCursorOrWhatChanges) {
  pc::DisplayState s;
  pc::Machine& m = BootWithRowNumbers(s);
  host::TerminalPainter painter;
  painter.Resize(80, 24);
  Screen screen(80, 24);
  screen.Apply(painter.Paint(s));
  EXPECT_EQ(screen.RowOf("row 00"), 0) << "a new screen from its top";
  EXPECT_EQ(screen.RowOf("row 24"), -1);
  EXPECT_EQ(screen.Row(23)[79], 'v') << "more below";
  EXPECT_EQ(screen.Row(0)[79], ' ');

  // The bottom row changes (a menu's bar moving there): the view follows.
  pc::crt::GotoXY(1, 25);
  pc::crt::Write("ROW 24");
  m.CaptureDisplay(s);
  screen.Apply(painter.Paint(s));
  EXPECT_EQ(screen.RowOf("ROW 24"), 23);
  EXPECT_EQ(screen.RowOf("row 01"), 0);
  EXPECT_EQ(screen.Row(0)[79], '^') << "more above";
  EXPECT_EQ(screen.Row(23)[79], ' ');

  // Nothing changes: the view stays.
  screen.Apply(painter.Paint(s));
  EXPECT_EQ(screen.RowOf("ROW 24"), 23);

  // A cursor shown on the top row: the view goes back as far as it.
  pc::bios::SetCursorShape(6, 7);
  pc::bios::SetCursorPosition(0, 10);
  m.CaptureDisplay(s);
  screen.Apply(painter.Paint(s));
  EXPECT_EQ(screen.RowOf("row 00"), 0);

  // A terminal 25 rows tall or more shows it all, centred.
  painter.Resize(80, 27);
  Screen tall(80, 27);
  tall.Apply(painter.Paint(s));
  EXPECT_EQ(tall.RowOf("row 00"), 1);
  EXPECT_EQ(tall.RowOf("ROW 24"), 25);
  pc::PowerOff();
}

TEST(TerminalPainterTest, ANarrowTerminalSaysSo) {
  pc::DisplayState s;
  BootWithRowNumbers(s);
  host::TerminalPainter painter;
  painter.Resize(70, 30);
  Screen screen(70, 30);
  screen.Apply(painter.Paint(s));
  EXPECT_EQ(screen.Row(29).find(" 70 of the screen's 80 columns shown: widen the terminal"), 0u) << screen.Row(29);
  EXPECT_EQ(screen.RowOf("row 00"), 2) << "the 25 rows centred in the 29 left";
  pc::PowerOff();
}

// Every cell is written black (explicitly: a terminal's background may be
// white) before the first image, so the margins are the monitor's black.
TEST(PixelPainterTest, MarginsAreBlackWhateverTheTerminalsBackground) {
  pc::DisplayState s;
  BootWithRowNumbers(s);
  for (host::TerminalGraphics protocol : {host::TerminalGraphics::Sixel, host::TerminalGraphics::Kitty}) {
    host::PixelPainter painter(protocol);
    painter.Resize(100, 30, 10, 20);
    const std::string out = painter.Paint(s);
    const size_t black = out.find("\x1b[0;48;2;0;0;0m");
    ASSERT_NE(black, std::string::npos);
    const size_t firstImage = out.find(protocol == host::TerminalGraphics::Sixel ? "\x1bP" : "\x1b_Ga=T");
    EXPECT_LT(black, firstImage);
    const std::string cells = out.substr(black, firstImage - black);
    for (int r = 1; r <= 30; ++r)
      EXPECT_NE(cells.find("\x1b[" + std::to_string(r) + ";1H" + std::string(100, ' ')), std::string::npos) << r;
  }
  pc::PowerOff();
}

}  // namespace
