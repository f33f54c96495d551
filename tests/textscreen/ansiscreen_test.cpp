// The ANSI interpreter: colours, cursor commands and their clamps, control
// characters, the tall text surface and its edge.
#include "textscreen/ansiscreen.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <string>
#include <vector>

#include "pc/services/crt.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"

namespace {

namespace ansi = qb::AnsiScreen;

struct Position {
  int column, row;
  bool operator==(const Position&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Position& p) { return os << "(" << p.column << "," << p.row << ")"; }

class AnsiScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    ansi::Initialise();
    ansi::escapeState = 0;
    ansi::paramText.clear();
    ansi::savedColumn = ansi::savedRow = 0;
    ansi::highestRow = 0;
    ansi::MoveCursor(1, 1);
    pc::crt::CurrentAttr() = 0x07;
  }
  void TearDown() override { pc::PowerOff(); }

  static uint8_t& Attr() { return pc::crt::CurrentAttr(); }
  static uint8_t Char(int column, int row) { return pc::PC().vga.textMemory[Offset(column, row)]; }
  static uint8_t CellAttr(int column, int row) { return pc::PC().vga.textMemory[Offset(column, row) + 1]; }
  static void Fill(int row, uint8_t ch) {
    for (int c = 1; c <= 80; ++c) pc::PC().vga.textMemory[Offset(c, row)] = ch;
  }
  static Position Cursor() { return {ansi::cursorColumn, ansi::cursorRow}; }
  static void Place(int column, int row) {
    ansi::cursorColumn = uint16_t(column);
    ansi::cursorRow = uint16_t(row);
  }
  static size_t Offset(int column, int row) { return size_t(((row - 1) * 80 + (column - 1)) * 2); }
};

TEST_F(AnsiScreenTest, GraphicRenditionChangesTheAttribute) {
  const struct {
    uint8_t before;
    const char* sequence;
    uint8_t after;
  } cases[] = {
      {0x4E, "\x1b[m", 0x07},          // empty list: reset
      {0x9F, "\x1b[0m", 0x07},
      {0x07, "\x1b[1;31;44m", 0x1C},   // bright red on blue
      {0x1E, "\x1b[7m", 0x61},         // reverse drops bright, swaps the colours
      {0x9E, "\x1b[7m", 0xE1},         // ... and keeps blink
      {0x07, "\x1b[5m", 0x87},
      {0x8F, "\x1b[32m", 0x8A},        // foreground only
      {0x8F, "\x1b[46m", 0xBF},        // background only
      {0x07, "\x1b[1;m", 0x0F},        // a trailing ';' adds nothing
      {0x07, "\x1b[1;;32m", 0x02},     // an empty number in the middle is 0
      {0x1E, "\x1b[2;4;38;49m", 0x1E}, // numbers without a meaning
      {0x07, "\x1b[65567m", 0x04},     // low 16 bits: 31
      {0x1E, "\x1b[?7h", 0x1E},        // unknown final byte: no effect
  };
  for (const auto& c : cases) {
    SetUp();
    Attr() = c.before;
    ansi::WriteText(c.sequence);
    EXPECT_EQ(Attr(), c.after) << testing::PrintToString(std::string(c.sequence + 1));
    EXPECT_EQ(ansi::escapeState, 0);
    EXPECT_EQ(Char(1, 1), ' ') << "a sequence prints nothing";
  }

  // ANSI colour order to PC colour numbers, the same for both planes.
  const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    Attr() = 0xF8;
    ansi::WriteText("\x1b[3" + std::to_string(i) + "m");
    EXPECT_EQ(Attr(), 0xF8 | pc[i]) << "foreground " << i;
    Attr() = 0x8F;
    ansi::WriteText("\x1b[4" + std::to_string(i) + "m");
    EXPECT_EQ(Attr(), 0x8F | pc[i] << 4) << "background " << i;
  }
}

TEST_F(AnsiScreenTest, ParameterTextStopsAt255Characters) {
  // 252 zeros, ';' and "31" just fit; one zero more pushes the '1' out.
  for (const int zeros : {252, 253}) {
    SetUp();
    ansi::WriteText("\x1b[");
    ansi::WriteText(std::string(size_t(zeros), '0'));
    ansi::WriteText(";31");
    ansi::WriteText("m");
    EXPECT_EQ(Attr(), zeros == 252 ? 0x04 : 0x07) << zeros;
  }
}

TEST_F(AnsiScreenTest, CursorCommandsClampToTheFirstScreen) {
  const struct {
    Position from;
    const char* sequence;
    Position to;
  } cases[] = {
      {{10, 10}, "\x1b[;5H", {5, 1}},
      {{10, 10}, "\x1b[99;99H", {80, 25}},
      {{10, 10}, "\x1b[H", {1, 1}},
      {{10, 10}, "\x1b[7;12f", {12, 7}},
      {{10, 40}, "\x1b[5;6H", {6, 5}},
      {{78, 3}, "\x1b[5C", {80, 3}},
      {{78, 3}, "\x1b[C", {79, 3}},
      {{10, 40}, "\x1b[3B", {10, 25}},   // also from below the first screen
      {{10, 10}, "\x1b[0B", {10, 11}},
      {{10, 2}, "\x1b[5A", {10, 1}},
      {{10, 10}, "\x1b[A", {10, 9}},
      {{3, 5}, "\x1b[9D", {1, 5}},
      {{3, 5}, "\x1b[D", {2, 5}},
      {{12, 7}, "\x1b[s\x1b[H\x1b[u", {12, 7}},
      {{5, 300}, "\x1b[s\x1b[u", {5, 44}},  // the saved row keeps its low 8 bits
  };
  for (const auto& c : cases) {
    SetUp();
    Place(c.from.column, c.from.row);
    ansi::WriteText(c.sequence);
    EXPECT_EQ(Cursor(), c.to) << testing::PrintToString(std::string(c.sequence + 1)) << " from " << c.from;
    EXPECT_EQ(ansi::highestRow, 0) << "cursor commands do not count as text";
  }
}

TEST_F(AnsiScreenTest, SequencesCarryOverBetweenCallsAndStrayEscapesSwallowAByte) {
  ansi::WriteText("\x1b[12");
  ansi::WriteText(";40H");
  EXPECT_EQ(Cursor(), (Position{40, 12}));

  ansi::MoveCursor(1, 1);
  ansi::WriteText("\x1b");
  ansi::WriteText("[1mA");
  EXPECT_EQ(Char(1, 1), 'A');
  EXPECT_EQ(CellAttr(1, 1), 0x0F);

  ansi::MoveCursor(1, 2);
  ansi::WriteText("\x1bxAB");
  EXPECT_EQ(Char(1, 2), 'A') << "ESC x prints nothing, the next byte prints";
  EXPECT_EQ(Char(2, 2), 'B');
  EXPECT_EQ(Cursor(), (Position{3, 2}));

  ansi::MoveCursor(1, 3);
  ansi::WriteText("\x1b[1zC");  // unknown final byte dropped with its numbers
  EXPECT_EQ(Char(1, 3), 'C');
  EXPECT_TRUE(ansi::paramText.empty());
}

TEST_F(AnsiScreenTest, TabGoesToTheNextStopOfEight) {
  const struct {
    Position from, to;
  } cases[] = {
      {{1, 3}, {8, 3}},  {{7, 3}, {8, 3}},   {{8, 3}, {16, 3}},
      {{72, 3}, {80, 3}}, {{79, 3}, {80, 3}}, {{80, 3}, {1, 4}},
  };
  for (const auto& c : cases) {
    SetUp();
    Fill(3, 'Z');
    Place(c.from.column, c.from.row);
    ansi::WriteText("\t");
    EXPECT_EQ(Cursor(), c.to) << "from " << c.from;
    EXPECT_EQ(ansi::highestRow, 0);
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Char(col, 3), 'Z') << "tab writes nothing";
  }
}

TEST_F(AnsiScreenTest, ControlCharacters) {
  // Backspace blanks the cell it moves onto, in the current attribute.
  Fill(2, 'Z');
  Attr() = 0x1F;
  Place(1, 3);
  ansi::WriteText("\b");
  EXPECT_EQ(Cursor(), (Position{80, 2}));
  EXPECT_EQ(Char(80, 2), ' ');
  EXPECT_EQ(CellAttr(80, 2), 0x1F);
  EXPECT_EQ(Char(79, 2), 'Z');
  ansi::WriteText("\b");
  EXPECT_EQ(Cursor(), (Position{79, 2}));
  EXPECT_EQ(Char(79, 2), ' ');
  Fill(1, 'Z');
  Place(1, 1);
  ansi::WriteText("\b");
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  EXPECT_EQ(Char(1, 1), 'Z');

  // LF, CR and FF clear the background; VT does not. None of them clears text.
  const struct {
    char byte;
    Position to;
    uint8_t attr;
  } cases[] = {{'\n', {17, 5}, 0x8E}, {'\r', {1, 4}, 0x8E}, {'\f', {1, 1}, 0x8E}, {'\v', {1, 1}, 0xCE}};
  for (const auto& c : cases) {
    SetUp();
    Fill(1, 'Z');
    Fill(4, 'Z');
    Attr() = 0xCE;
    Place(17, 4);
    ansi::FeedByte(uint8_t(c.byte));
    EXPECT_EQ(Cursor(), c.to) << int(c.byte);
    EXPECT_EQ(Attr(), c.attr) << int(c.byte);
    EXPECT_EQ(Char(17, 4), 'Z');
    EXPECT_EQ(Char(1, 1), 'Z');
  }

  // Other control codes are characters like any other.
  SetUp();
  ansi::WriteText(std::string("\x01\x06\x00", 3));
  EXPECT_EQ(Char(1, 1), 0x01);
  EXPECT_EQ(Char(2, 1), 0x06);
  EXPECT_EQ(Char(3, 1), 0x00);
  EXPECT_EQ(Cursor(), (Position{4, 1}));
}

TEST_F(AnsiScreenTest, BellSoundsTheSpeakerAndWaits) {
  pc::Machine& m = pc::PC();
  m.ports.logging = true;
  const pc::Nanos before = m.Now();
  ansi::WriteText("\a");
  EXPECT_EQ(m.Now() - before, 75 * pc::kMillisecond);
  EXPECT_EQ(m.pit.ch[2].divisor, 1193181u / 2000);
  std::vector<pc::PortAccess> gate;
  for (const auto& a : m.ports.log)
    if (a.write && a.port == 0x61) gate.push_back(a);
  ASSERT_EQ(gate.size(), 2u);
  EXPECT_EQ(gate[0].value & 3, 3) << "on";
  EXPECT_EQ(gate[1].value & 3, 0) << "off";
  EXPECT_EQ(gate[1].time - gate[0].time, 75 * pc::kMillisecond);
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  EXPECT_EQ(Char(1, 1), ' ');
}

TEST_F(AnsiScreenTest, ClearScreenAndClearToEndOfLine) {
  Fill(1, 'Z');
  Fill(25, 'Z');
  Fill(26, 'Z');
  Fill(30, 'Z');
  Attr() = 0x1F;
  Place(40, 12);
  ansi::WriteText("\x1b[2J");
  EXPECT_EQ(Cursor(), (Position{1, 1}));
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Char(col, row), ' ') << col << "," << row;
      ASSERT_EQ(CellAttr(col, row), 0x1F) << col << "," << row;
    }
  EXPECT_EQ(Char(1, 26), 'Z');
  EXPECT_EQ(Char(80, 30), 'Z') << "rows below the first screen stay";

  Attr() = 0x4E;
  for (const int row : {3, 30}) {
    Fill(row, 'Z');
    Place(70, row);
    ansi::WriteText("\x1b[5K");
    EXPECT_EQ(Cursor(), (Position{70, row}));
    EXPECT_EQ(Char(69, row), 'Z');
    for (int col = 70; col <= 80; ++col) {
      EXPECT_EQ(Char(col, row), ' ');
      EXPECT_EQ(CellAttr(col, row), 0x4E);
    }
  }
}

TEST_F(AnsiScreenTest, TextWrapsAtColumn80AndNeverScrolls) {
  Attr() = 0x1E;
  ansi::WriteText(std::string(80, 'x'));
  EXPECT_EQ(Cursor(), (Position{1, 2}));
  EXPECT_EQ(ansi::highestRow, 2) << "a full line counts the next row as reached";
  EXPECT_EQ(Char(80, 1), 'x');
  EXPECT_EQ(CellAttr(80, 1), 0x1E);

  Place(80, 25);
  ansi::WriteText("y");
  EXPECT_EQ(Cursor(), (Position{1, 26}));
  EXPECT_EQ(ansi::highestRow, 26);
  EXPECT_EQ(Char(1, 1), 'x') << "nothing scrolled";

  ansi::MoveCursor(1, 1);
  ansi::WriteText(std::string(300, 'w'));
  EXPECT_EQ(Cursor(), (Position{16, 4})) << "one call takes 255 bytes";
  EXPECT_EQ(ansi::highestRow, 26) << "the highest row only grows";
}

// A column outside 1..80 (MoveCursor does not clamp) still names a cell by
// the offset of column and row: column 0 is the last cell of the row
// above, and only column 81 wraps.
TEST_F(AnsiScreenTest, ColumnsOutsideTheRowWriteWhereTheirOffsetFalls) {
  Place(0, 3);
  ansi::WriteText("ab");
  EXPECT_EQ(Char(80, 2), 'a');
  EXPECT_EQ(Char(1, 3), 'b');
  EXPECT_EQ(Cursor(), (Position{2, 3}));

  Place(200, 1);
  ansi::WriteText("zz");
  EXPECT_EQ(Char(40, 3), 'z');
  EXPECT_EQ(Char(41, 3), 'z');
  EXPECT_EQ(Cursor(), (Position{202, 1})) << "no wrap past column 81";
  EXPECT_EQ(ansi::highestRow, 3);
}

TEST_F(AnsiScreenTest, CellsBeyondTheSurfaceAreNotWritten) {
  auto& mem = pc::PC().vga.textMemory;
  // Row 205 holds 64 cells before the 32 KB end.
  Place(63, 205);
  ansi::WriteText("ab");
  EXPECT_EQ(mem[32764], 'a');
  EXPECT_EQ(mem[32766], 'b');
  const auto before = mem;
  ansi::WriteText("cd");
  Place(1, 300);
  ansi::WriteText("far below");
  Place(1, 0);
  ansi::WriteText("above");
  EXPECT_TRUE(mem == before);
  Place(1, 300);
  ansi::WriteText("x");
  EXPECT_EQ(ansi::highestRow, 300) << "the rows still count";
}

// 255 bytes drawn from the alphabet by a linear congruential generator.
std::string RandomText(const std::string& alphabet, uint32_t& seed) {
  std::string text;
  for (int i = 0; i < 255; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += alphabet[(seed >> 16) % alphabet.size()];
  }
  return text;
}

TEST_F(AnsiScreenTest, AnyByteStreamStaysOnTheSurface) {
  // Sequences with huge, negative and missing numbers, from anywhere.
  const std::string alphabet = "\x1b\x1b[[;;0123456789999?HfABCDJKmsu\t\b\n\r\f\v x";
  uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomText(alphabet, seed);
    if (round % 50 == 0) Place(int(seed % 90), int(seed % 70000));
    ansi::WriteText(text);
    ASSERT_LE(ansi::paramText.size(), 255u);
  }
}

TEST_F(AnsiScreenTest, WriteTextReadsAsFeedingEachByte) {
  // WriteText takes runs, line ends and whole sequences in one step; the
  // surface, the cursor and the rest of the state must be what feeding the
  // same bytes one at a time gives.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;;0123456789m m mC C HfA\r\n\r\n\t\b xy\xb0\xdb\x01\x1a";
  auto state = [] {
    return std::tuple(std::vector<uint8_t>(pc::PC().vga.textMemory.begin(), pc::PC().vga.textMemory.end()),
                      pc::crt::CurrentAttr(), ansi::cursorColumn, ansi::cursorRow, ansi::highestRow,
                      ansi::escapeState, ansi::paramText);
  };
  uint32_t seed = 777;
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomText(alphabet, seed);
    SetUp();
    ansi::WriteText(text);
    const auto whole = state();
    SetUp();
    for (char c : text) ansi::FeedByte(uint8_t(c));
    ASSERT_TRUE(state() == whole) << "round " << round << ": " << testing::PrintToString(text);
  }
}

}  // namespace
