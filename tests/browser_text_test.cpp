/*
 * Writes characters and attributes straight into a DisplayState's text memory and compares the
 * plain text that ScreenText makes of them. The text has one line a row without trailing blanks,
 * with bytes 1 and 2 around highlighted cells. In a graphics mode it is empty.
 */
#include "host/browser/browser_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace host {
namespace {

void Put(pc::DisplayState& s, int row, int col, const char* text, uint8_t attr) {
  for (size_t i = 0; text[i]; ++i) {
    // Two bytes a cell, character then attribute; text longer than the row runs on into the next
    // one.
    const size_t at = (size_t(row) * pc::kTextColumns + size_t(col) + i) * 2;
    s.textMemory[at] = uint8_t(text[i]);
    s.textMemory[at + 1] = attr;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

pc::DisplayState BlankScreen() {
  pc::DisplayState s;
  for (int row = 0; row < pc::kTextRows; ++row) Put(s, row, 0, std::string(pc::kTextColumns, ' ').c_str(), 0x07);
  return s;
}

TEST(ScreenText, RowsAsTextWithTheHighlightMarkedAndBoxesBlank) {
  pc::DisplayState s = BlankScreen();
  Put(s, 0, 2, "Hello \x82t\xE9", 0x0F);             // code page 437: é and Θ
  Put(s, 2, 0, "\xC9\xCD\xCD\xBB Box", 0x1F);        // frame corners and lines: blanks
  Put(s, 5, 10, " QuillByte Information ", 0x70);    // the selected item
  Put(s, 6, 10, " Features ", 0x07);
  const std::vector<std::string> lines = Lines(ScreenText(s));
  // getline returns no line for an empty unterminated tail, so 25 lines with the last one empty
  // mean that row 24 too ends in a newline.
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "  Hello \xC3\xA9t\xCE\x98");
  EXPECT_EQ(lines[1], "");
  // The frame's background is not the screen's: marked, like the menu's bar.
  EXPECT_EQ(lines[2], "\x01     Box\x02");
  EXPECT_EQ(lines[5], "          \x01 QuillByte Information \x02");
  EXPECT_EQ(lines[6], "           Features");
  EXPECT_EQ(lines[24], "");
}

TEST(ScreenText, FollowsTheStartAddressAndIsEmptyInGraphics) {
  pc::DisplayState s = BlankScreen();
  Put(s, 3, 0, "row three", 0x07);
  // Counted in cells, not bytes: 3 * 80 is 240.
  s.startAddress = 3 * pc::kTextColumns;  // scrolled down three rows
  EXPECT_EQ(Lines(ScreenText(s))[0], "row three");
  s.mode = pc::VideoMode::Svga640x480;
  EXPECT_EQ(ScreenText(s), "");
}

}  // namespace
}  // namespace host
