// The article viewer: finding an article, laying it out row by row, and the
// smooth scroller run frame by frame on the virtual clock.
#include "viewer/articleviewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "textscreen/ansiscreen.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;
namespace ansi = qb::AnsiScreen;
using pc::KeyCode;
namespace keys = pc::keys;

const std::string kMarker = "\xFE" "KEY" "\xFE";

// Lines "Row 1" .. "Row n", each ended by CR LF.
std::string Rows(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Row " + std::to_string(i) + "\r\n";
  return text;
}

class ArticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    ansi::Initialise();
    ansi::escapeState = 0;
    ansi::paramText.clear();
    ansi::highestRow = 0;
    marker = kMarker;
    lineLimit = 1000;
  }
  void TearDown() override { pc::PowerOff(); }

  void WriteArticles(const std::string& bytes) { dir_.Put("qb-04.004", bytes); }
  // An article file holding one article of the given text under kMarker.
  void WriteArticle(const std::string& text) { WriteArticles("\xFE" "OTHER\xFE\r\nNot this one\r\n" + kMarker + "\r\n" + text); }

  static std::string Row(int row) {
    std::string text;
    for (int c = 0; c < 80; ++c) text += char(pc::PC().vga.textMemory[size_t(((row - 1) * 80 + c) * 2)]);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  static uint8_t CellAttr(int column, int row) {
    return pc::PC().vga.textMemory[size_t(((row - 1) * 80 + column - 1) * 2 + 1)];
  }

  TempIssueDirectory dir_{"qb-article"};
  // The article asked for, as a menu item would pass it.
  std::string marker;
  int16_t lineLimit = 0;
};

TEST_F(ArticleTest, FindsTheArticleByItsMarkerLine) {
  WriteArticles("\xFE" "KEYS\xFE\r\nwrong\r\n\xFEkey\xFE\r\nwrong too\r\n" + kMarker + "\r\nfirst\r\nsecond");
  ASSERT_TRUE(qb::RenderArticle(marker, lineLimit));
  EXPECT_EQ(Row(1), "first");
  EXPECT_EQ(Row(2), "second");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(ansi::highestRow, 2);

  marker = "\xFE" "MISSING\xFE";
  EXPECT_FALSE(qb::RenderArticle(marker, lineLimit));
}

TEST_F(ArticleTest, LinesTakeOneRowEach) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
    int highestRow;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\nthree", {"one", "two", "three"}, 3},
      {"CR only", "one\rtwo", {"one", "two"}, 2},
      {"empty lines", "one\r\n\r\n\r\nfour\r\n", {"one", "", "", "four"}, 4},
      {"LF alone keeps the column", "ab\ncd", {"ab", "  cd"}, 2},
      {"form feeds removed", "\fab\fc d\f\r\n\fnext", {"abc d", "next"}, 2},
      {"80 columns take two rows", std::string(80, 'x') + "\r\nnext", {std::string(80, 'x'), "", "next"}, 3},
      {"words", "one two  three\r\nfour", {"one two  three", "four"}, 2},
      {"Ctrl-Z ends the text", "one\r\ntwo\x1Athree\r\nfour", {"one", "two", ""}, 2},
      {"another marker is text", "a\r\n\xFE" "NEXT\xFE\r\nb", {"a", "\xFE" "NEXT\xFE", "b"}, 3},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteArticle(c.text);
    ASSERT_TRUE(qb::RenderArticle(marker, lineLimit)) << c.name;
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(Row(int(i) + 1), c.rows[i]) << c.name << ", row " << i + 1;
    EXPECT_EQ(ansi::highestRow, c.highestRow) << c.name;
  }
}

TEST_F(ArticleTest, WordsAcrossTheFileBuffersEndReadAsAnyOther) {
  // The text file is read 32 KB at a time; the last words are put so that
  // each of their bytes in turn is the first of the next buffer. Lines of
  // z's before them each begin at home (ESC[H), so row 1 shows the words.
  const std::string head = "\xFE" "OTHER\xFE\r\nNot this one\r\n" + kMarker + "\r\n";
  const std::string tail = "\x1b[Hab c\fd efmg h";
  for (size_t s = 0; s <= tail.size(); ++s) {
    SetUp();
    const size_t tailAt = pc::dos::TextFile::kBufferBytes - s;
    std::string filler;
    while (head.size() + filler.size() + 150 < tailAt) filler += "\x1b[H" + std::string(70, 'z') + "\r\n";
    filler += "\x1b[H" + std::string(tailAt - head.size() - filler.size() - 5, 'z') + "\r\n";
    WriteArticles(head + filler + tail);
    ASSERT_TRUE(qb::RenderArticle(marker, lineLimit)) << s;
    EXPECT_EQ(Row(1).substr(0, 12), "ab cd efmg h") << "the buffer ends " << s << " bytes into the words";
  }
}

TEST_F(ArticleTest, RenderingStopsAfterTheChunkThatReachesTheLimit) {
  WriteArticle("one\r\ntwo\r\nthree four five\r\nsix");
  lineLimit = 3;
  ASSERT_TRUE(qb::RenderArticle(marker, lineLimit));
  EXPECT_EQ(Row(2), "two");
  EXPECT_EQ(Row(3), "three") << "the word that reached row 3 completes, then rendering stops";
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(ansi::highestRow, 3);

  SetUp();
  WriteArticle("one\r\ntwo");
  lineLimit = 0;
  ASSERT_TRUE(qb::RenderArticle(marker, lineLimit));
  EXPECT_EQ(Row(1), "");
  EXPECT_EQ(ansi::highestRow, 0);
}

// The viewer's rule on text in memory, a word at a time: a word runs from
// its first byte (a character even when it is a CR) to after a space or an
// 'm', or to before a CR or the text's end; form feeds are left out and a
// word is cut at 255 bytes; after a word the limit is checked, and at a CR
// the line ends (the CR, a LF after it; the next row, column 1).
void RenderWordByWord(std::string_view text, int16_t limit) {
  pc::crt::TextColor(7);
  pc::crt::TextBackground(0);
  ansi::highestRow = 0;
  ansi::MoveCursor(1, 1);
  size_t i = 0;
  while (i < text.size() && int(ansi::highestRow) < int(limit)) {
    std::string word;
    for (bool ended = false; !ended;) {
      const char c = text[i++];
      if (c != '\f' && word.size() < 255) word += c;
      ended = i == text.size() || text[i] == '\r' || c == ' ' || c == 'm';
    }
    ansi::WriteText(word);
    if (i < text.size() && text[i] == '\r') {
      i += i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      ansi::cursorRow = uint16_t(ansi::cursorRow + 1);
      ansi::cursorColumn = 1;
    }
  }
}

TEST_F(ArticleTest, RenderingFollowsTheWordByWordRuleOnAnyText) {
  // Texts of words, line ends, colours, cursor moves (saved rows past the
  // screen's, rows beyond the surface), form feeds, sequences cut by a line
  // end and words longer than 255 bytes, some longer than the file's
  // buffer; limits from 1 to past the surface.
  const std::string pieces[] = {"word ",       "am",          "m",           " ",          "\r\n",
                                "\r",          "\n",          "\r\n\r\n",    "\x1b[1;31m", "\x1b[44m",
                                "\x1b[0m",     "\x1b[5A",     "\x1b[30B",    "\x1b[s",     "\x1b[u",
                                "\x1b[12;70H", "\x1b[79C",    "\x1b[K",      "\x1b[",      "\x1b[3",
                                "\f",          "\t",          "\b",          "\x0b",       std::string(80, 'x'),
                                std::string(300, 'y'),        std::string(254, 'z') + "m", "\x1b" "c"};
  std::mt19937 random(37);
  auto textMemory = [] { return pc::PC().vga.textMemory; };
  // The article's text starts this far into the file.
  const size_t head = std::string("\xFE" "OTHER\xFE\r\nNot this one\r\n").size() + kMarker.size() + 2;
  for (int n = 0; n < 300; ++n) {
    std::string text;
    const size_t length = n % 10 == 0 ? 40000 : random() % 3000;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    // Some with a line end at the buffer's end (its CR the last byte but
    // two, one or none, or the first of the next buffer), rendered that far.
    const bool acrossTheEnd = n % 10 == 5;
    if (acrossTheEnd) {
      const size_t cr = pc::dos::TextFile::kBufferBytes - head - 3 + size_t(n / 10 % 4);
      text.resize(std::min(text.size(), cr));
      while (text.size() + 72 < cr) text += "\r\n" + std::string(70, 'w');
      text += std::string(cr - text.size(), 'v') + "\r\nafter\r\n\r\nmore";
    }
    const int16_t limit = acrossTheEnd ? 1000 : int16_t(1 + random() % 240);
    // Both from the same state, the saved cursor too.
    const auto fromTheStart = [this] {
      SetUp();
      ansi::savedColumn = ansi::savedRow = 0;
    };
    fromTheStart();
    WriteArticle(text);
    ASSERT_TRUE(qb::RenderArticle(marker, limit));
    const auto cells = textMemory();
    const uint16_t row = ansi::cursorRow, column = ansi::cursorColumn, highest = ansi::highestRow;
    const uint8_t attr = pc::crt::CurrentAttr(), state = ansi::escapeState, saved = ansi::savedRow;
    fromTheStart();
    RenderWordByWord(text, limit);
    SCOPED_TRACE("text " + std::to_string(n) + " of " + std::to_string(text.size()) + " bytes, limit " +
                 std::to_string(limit));
    const auto want = textMemory();
    const auto differs = std::mismatch(cells.begin(), cells.end(), want.begin()).first;
    ASSERT_EQ(differs, cells.end()) << "text memory differs at byte " << differs - cells.begin();
    ASSERT_EQ(highest, ansi::highestRow);
    ASSERT_EQ(row, ansi::cursorRow);
    ASSERT_EQ(column, ansi::cursorColumn);
    ASSERT_EQ(attr, pc::crt::CurrentAttr());
    ASSERT_EQ(state, ansi::escapeState);
    ASSERT_EQ(saved, ansi::savedRow);
  }
}

TEST_F(ArticleTest, ColoursStartGreyAndOnlyInterpretedLineEndsClearTheBackground) {
  pc::crt::CurrentAttr() = 0xCE;
  WriteArticle("A\x1b[44mB\r\nC\r\n\r\nD\x1b[1;31mE");
  ASSERT_TRUE(qb::RenderArticle(marker, lineLimit));
  EXPECT_EQ(CellAttr(1, 1), 0x07);
  EXPECT_EQ(CellAttr(2, 1), 0x17);
  EXPECT_EQ(CellAttr(1, 2), 0x17) << "the viewer's own row advance keeps the background";
  EXPECT_EQ(CellAttr(1, 4), 0x07) << "an empty line's CR LF reach the interpreter";
  EXPECT_EQ(CellAttr(2, 4), 0x0C);
  EXPECT_EQ(Row(4), "DE");
}

TEST_F(ArticleTest, MissingArticleFileStopsWithTheIoErrorReport) {
  try {
    qb::ShowArticle(marker, lineLimit);
    FAIL() << "returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  bool found = false;
  for (int row = 1; row <= 25; ++row)
    found |= host::TextRow(row).starts_with("I/O error 2 (file not found) on qb-04.004");
  EXPECT_TRUE(found);
}

TEST_F(ArticleTest, ArticleNotInTheFileSaysSoAndWaitsForEsc) {
  WriteArticles("\xFE" "OTHER\xFE\r\nsomething else\r\n");
  marker = "\xFE" "GONE\xFE";
  pc::Machine& m = pc::PC();
  m.keyboard.Script(keys::Char('a'), 100 * pc::kMillisecond);
  m.keyboard.Script(keys::Enter, 200 * pc::kMillisecond);
  m.keyboard.Script(keys::Esc, 500 * pc::kMillisecond);
  qb::ShowArticle(marker, lineLimit);
  EXPECT_GE(m.Now(), 500 * pc::kMillisecond) << "only Esc goes back";
  const std::string message = "This article is not in this issue. Press Esc to go back.";
  EXPECT_EQ(host::TextRow(1), message + std::string(80 - message.size(), ' '));
  EXPECT_EQ(host::TextRow(2), std::string(80, ' '));
}

// The scroller, observed through the CRTC writes of each frame.
class ArticleScrollerTest : public ArticleTest {
 protected:
  static constexpr int64_t kFirstFrame = 11;  // retrace of the scroller's first frame

  void SetUp() override {
    ArticleTest::SetUp();
    pc::Machine& m = pc::PC();
    m.AdvanceTo(pc::PC().vga.RetraceStart(kFirstFrame - 1) + pc::kMillisecond);
    m.ports.logging = true;
  }
  // A key that arrives in time to be read in the scroller's frame n.
  static void KeyInFrame(KeyCode key, int n) {
    pc::PC().keyboard.Script(key, pc::PC().vga.RetraceStart(kFirstFrame + n) - pc::kMillisecond);
  }

  struct Shown {
    int64_t retrace;  // the retrace in which the row scan was written
    uint16_t start;
    uint8_t rowScan;
    int y() const { return start / 80 * 16 + rowScan; }
  };
  // Every ScrollStep as the CRTC saw it; checks the writes' timing.
  static std::vector<Shown> Steps() {
    std::vector<Shown> steps;
    uint16_t start = 0;
    for (const pc::PortAccess& a : pc::PC().ports.log) {
      if (!a.write || a.port != 0x3D4 || !a.word) continue;
      const uint8_t index = uint8_t(a.value), value = uint8_t(a.value >> 8);
      const bool inRetrace = pc::PC().vga.InRetrace(a.time);
      if (index == 0x0C) {
        EXPECT_FALSE(inRetrace) << "start address written before the retrace";
        start = uint16_t((start & 0x00FF) | value << 8);
      } else if (index == 0x0D) {
        EXPECT_FALSE(inRetrace);
        start = uint16_t((start & 0xFF00) | value);
      } else if (index == 0x08) {
        EXPECT_TRUE(inRetrace) << "row scan written during the retrace";
        steps.push_back({pc::PC().vga.FrameAt(a.time), start, value});
      }
    }
    return steps;
  }
  // The offsets shown in the scroller's frames, with the frames checked to
  // follow one another from kFirstFrame on; the last step (leaving) is left off.
  static std::vector<int> Offsets() {
    const std::vector<Shown> steps = Steps();
    std::vector<int> offsets;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      EXPECT_EQ(steps[i].retrace, kFirstFrame + int64_t(i)) << "one step a frame, frame " << i;
      offsets.push_back(steps[i].y());
    }
    return offsets;
  }
  static void ExpectLeftAtTheTop() {
    const std::vector<Shown> steps = Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().y(), 0);
    pc::Vga& vga = pc::PC().vga;
    EXPECT_EQ(vga.latchedStart, 0);
    EXPECT_EQ(vga.latchedRowScan, 0);
    EXPECT_EQ(vga.StartAddress(), 0);
    EXPECT_EQ(vga.crtc[0x08], 0);
  }
};

TEST_F(ArticleScrollerTest, ScrollStepShowsTheSurfaceFromAPixelRow) {
  WriteArticle(Rows(100));
  ASSERT_TRUE(qb::RenderArticle(marker, lineLimit));
  ASSERT_EQ(ansi::highestRow, 100);
  qb::ScrollStep(1203);
  const std::vector<Shown> steps = Steps();
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].start, 75 * 80);
  EXPECT_EQ(steps[0].rowScan, 3);
  EXPECT_FALSE(pc::PC().vga.InRetrace(pc::PC().Now())) << "returns after the retrace";
  EXPECT_EQ(pc::PC().vga.latchedStart, 75 * 80);
  EXPECT_EQ(pc::PC().vga.latchedRowScan, 3);
  EXPECT_EQ(host::TextRow(1).substr(0, 7), "Row 76 ");
  EXPECT_EQ(host::TextRow(25).substr(0, 7), "Row 100");
}

TEST_F(ArticleScrollerTest, DownCoastsToAStopEndAndHomeJump) {
  WriteArticle(Rows(100));
  KeyInFrame(keys::Down, 0);
  KeyInFrame(keys::End, 20);
  KeyInFrame(keys::Home, 25);
  KeyInFrame(keys::Esc, 30);
  qb::ShowArticle(marker, lineLimit);
  std::vector<int> expected = {0, 4, 8, 12, 15, 18, 21, 23, 25, 27, 28, 29, 30};
  expected.resize(21, 30);
  expected.resize(26, 1200);  // rows 76 to 100
  expected.resize(31, 0);
  EXPECT_EQ(Offsets(), expected);
  const std::vector<Shown> steps = Steps();
  ASSERT_EQ(steps.size(), 32u);
  EXPECT_EQ(steps[21].start, 75 * 80);
  EXPECT_EQ(steps[21].rowScan, 0);
  ExpectLeftAtTheTop();
}

TEST_F(ArticleScrollerTest, DownHeldKeepsTheSpeedAtFourThenItCoasts) {
  WriteArticle(Rows(100));
  for (int n = 0; n <= 6; ++n) KeyInFrame(keys::Down, n);  // the key repeating
  KeyInFrame(keys::Esc, 20);
  qb::ShowArticle(marker, lineLimit);
  EXPECT_EQ(Offsets(), (std::vector<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 39, 42, 45, 47, 49, 51, 52, 53,
                                         54, 54, 54}));
  ExpectLeftAtTheTop();
}

TEST_F(ArticleScrollerTest, PageDownBuildsSpeedAndTheBottomBouncesAtHalfSpeed) {
  WriteArticle(Rows(90));  // maxOffset 1040
  for (int n = 0; n < 3; ++n) KeyInFrame(keys::PgDn, n);
  KeyInFrame(keys::Esc, 30);
  qb::ShowArticle(marker, lineLimit);
  // Speed 48, less one every third frame; 40 when it passes the end at
  // frame 24, which leaves it at the end going back up at 20.
  const std::vector<int> expected = {0,   16,  48,  96,  143, 190, 237, 283,  329,  375,  420,
                                     465, 510, 554, 598, 642, 685, 728, 771,  813,  855,  897,
                                     938, 979, 1020, 1040, 1020, 1000, 981, 962, 943};
  EXPECT_EQ(Offsets(), expected);
  ExpectLeftAtTheTop();
}

TEST_F(ArticleScrollerTest, KeysNearTheEnds) {
  const struct {
    const char* name;
    int rows;
    std::vector<std::pair<KeyCode, int>> keys;
    std::vector<int> offsets;
  } cases[] = {
      // maxOffset 160: PgUp at 160 takes 6.
      {"PgUp at 160", 35, {{keys::End, 0}, {keys::PgUp, 1}}, {0, 160, 154, 148, 143}},
      // maxOffset 176; Up brings the text to 161, where PgUp takes 16.
      {"PgUp at 161", 36, {{keys::End, 0}, {keys::Up, 2}, {keys::PgUp, 7}},
       {0, 176, 176, 172, 169, 166, 163, 161, 143, 125}},
      // Bouncing off the top at -3 leaves +1 (the halving truncates toward zero).
      {"bounce at the top", 100, {{keys::Down, 0}, {keys::Up, 1}}, {0, 4, 0, 0, 1, 2, 3, 3}},
      // maxOffset 80: PgDn at the top is at maxOffset - 80 and adds 6.
      {"PgDn at max-80", 30, {{keys::PgDn, 0}}, {0, 6, 12, 18, 23}},
      // maxOffset 400; Space stops the text at 323, Up takes it to 319 =
      // maxOffset - 81, where PgDn adds 16 to the -4.
      {"PgDn at max-81", 50, {{keys::End, 0}, {keys::PgUp, 1}, {keys::Space, 6}, {keys::Up, 7}, {keys::PgDn, 8}},
       {0, 400, 384, 368, 353, 338, 323, 323, 319, 331, 342}},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteArticle(Rows(c.rows));
    for (const auto& [key, frame] : c.keys) KeyInFrame(key, frame);
    KeyInFrame(keys::Esc, int(c.offsets.size()) - 1);
    qb::ShowArticle(marker, lineLimit);
    EXPECT_EQ(Offsets(), c.offsets) << c.name;
  }
}

TEST_F(ArticleScrollerTest, PageKeysHoldTheSpeedAtItsLimit) {
  // 210 rows: more than the surface holds, the scroller still goes to the end.
  const int maxOffset = (210 - 25) * 16;
  for (const bool down : {true, false}) {
    SetUp();
    WriteArticle(Rows(210));
    int first = 0;
    if (!down) KeyInFrame(keys::End, first++);
    for (int n = 0; n < 14; ++n) KeyInFrame(down ? keys::PgDn : keys::PgUp, first + n);
    KeyInFrame(keys::Esc, 80);
    qb::ShowArticle(marker, lineLimit);
    std::vector<int> offsets = Offsets();
    ASSERT_EQ(offsets.size(), 81u);
    offsets.erase(offsets.begin(), offsets.begin() + first);
    const int end = down ? maxOffset : 0;
    int largest = 0;
    bool reached = false;
    for (size_t i = 1; i < offsets.size() && !reached; ++i) {
      const int step = down ? offsets[i] - offsets[i - 1] : offsets[i - 1] - offsets[i];
      ASSERT_GT(step, 0) << (down ? "PgDn" : "PgUp") << ": the text turned back at frame " << i;
      largest = std::max(largest, step);
      reached = offsets[i] == end;
    }
    EXPECT_TRUE(reached);
    EXPECT_EQ(largest, down ? 127 : 128);
    for (int y : offsets) EXPECT_TRUE(y >= 0 && y <= maxOffset) << y;
  }
}

// What the monitor shows, frame by frame: each frame after the retrace of
// scroller frame i shows exactly offset i, in one piece, also where the
// offset crosses a text row (where the start address and the row scan change
// together) and where the text bounces.
TEST_F(ArticleScrollerTest, EveryDisplayedFrameShowsItsOffsetExactly) {
  WriteArticle(Rows(60));  // maxOffset 560
  KeyInFrame(keys::Down, 0);
  for (int n = 10; n < 13; ++n) KeyInFrame(keys::PgDn, n);
  KeyInFrame(keys::PgUp, 40);
  KeyInFrame(keys::Esc, 70);
  struct Displayed {
    int64_t retrace;
    int y;
    std::unique_ptr<pc::DisplayState> state;
  };
  std::vector<Displayed> shown;
  pc::Machine& m = pc::PC();
  m.monitorTap = [&](const pc::DisplayState& s, pc::Nanos at) {
    shown.push_back({m.vga.FrameAt(at), s.startAddress / 80 * 16 + s.presetRowScan,
                     std::make_unique<pc::DisplayState>(s)});
  };
  qb::ShowArticle(marker, lineLimit);
  m.monitorTap = nullptr;
  const std::vector<int> offsets = Offsets();
  ASSERT_EQ(offsets.size(), 71u);
  EXPECT_NE(std::adjacent_find(offsets.begin(), offsets.end(), [](int a, int b) { return a / 16 != b / 16; }),
            offsets.end());
  EXPECT_NE(std::find(offsets.begin(), offsets.end(), 560), offsets.end()) << "the scroll reaches the end";

  // Each picture is cut from the whole surface laid out from its top.
  pc::Frame surface;
  size_t checked = 0;
  for (const Displayed& s : shown) {
    const int64_t i = s.retrace - kFirstFrame;
    if (i < 0 || i >= int64_t(offsets.size())) continue;
    ASSERT_EQ(s.y, offsets[size_t(i)]) << "frame " << i << " shows another offset than its step";
    pc::DisplayState top = *s.state;
    top.startAddress = 0;
    top.presetRowScan = 0;
    top.cursorHidden = !s.state->CursorVisible();  // where the picture shows none, none in the cut
    pc::ComposeTextPage(top, pc::kTextSurfaceRows, surface);
    pc::Frame picture;
    pc::ComposeFrame(*s.state, picture);
    ASSERT_TRUE(std::equal(picture.pixels.begin(), picture.pixels.end(),
                           surface.pixels.begin() + ptrdiff_t(s.y) * surface.width))
        << "frame " << i << " is not the surface from pixel row " << s.y;
    ++checked;
  }
  EXPECT_EQ(checked, offsets.size()) << "one displayed frame per step";
}

TEST_F(ArticleScrollerTest, EscTypedDuringRenderingEndsAfterTheFirstFrame) {
  WriteArticle(Rows(100));
  pc::PC().keyboard.Script(keys::Esc);
  qb::ShowArticle(marker, lineLimit);
  EXPECT_EQ(Offsets(), std::vector<int>{0});
  EXPECT_EQ(Steps().size(), 2u) << "one frame, then the step back to the top";
  ExpectLeftAtTheTop();
}

TEST_F(ArticleScrollerTest, OneByteTypedAfterEscIsSwallowed) {
  const struct {
    std::vector<KeyCode> after;
    char next;
  } cases[] = {
      {{keys::Esc, keys::Char('x')}, 'x'},
      {{keys::Down}, char(0x50)},  // of an extended key only its 0 goes
  };
  for (const auto& c : cases) {
    SetUp();
    WriteArticle(Rows(100));
    KeyInFrame(keys::Down, 0);
    KeyInFrame(keys::Esc, 3);
    for (const KeyCode& k : c.after) KeyInFrame(k, 3);
    qb::ShowArticle(marker, lineLimit);
    EXPECT_EQ(Offsets(), (std::vector<int>{0, 4, 8, 12}));
    ExpectLeftAtTheTop();
    EXPECT_EQ(pc::crt::ReadKey(), c.next);
  }
}

TEST_F(ArticleScrollerTest, ShortArticleWaitsForEscWithTheDisplayUnshifted) {
  const struct {
    const char* name;
    std::string text;
    bool scrolls;
  } cases[] = {
      {"25 rows", Rows(25), false},
      {"26 rows", Rows(26), true},
      {"a full line on row 25", Rows(24) + std::string(80, '-'), true},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteArticle(c.text);
    // Typed before rendering ended: the scroller acts on it, the wait does not.
    pc::PC().keyboard.Script(keys::Esc);
    if (c.scrolls) {
      qb::ShowArticle(marker, lineLimit);
      EXPECT_EQ(Offsets(), std::vector<int>{0}) << c.name;
    } else {
      EXPECT_THROW(qb::ShowArticle(marker, lineLimit), pc::InputExhausted) << c.name;
      EXPECT_TRUE(Steps().empty()) << c.name;
    }
  }

  SetUp();
  WriteArticle(Rows(25));
  pc::Machine& m = pc::PC();
  const pc::Nanos t0 = m.Now();
  m.keyboard.Script(keys::Esc);
  m.keyboard.Script(keys::PgDn, t0 + 100 * pc::kMillisecond);
  m.keyboard.Script(keys::Esc, t0 + 300 * pc::kMillisecond);
  m.keyboard.Script(keys::Char('x'), t0 + 400 * pc::kMillisecond);
  qb::ShowArticle(marker, lineLimit);
  EXPECT_GE(m.Now(), t0 + 300 * pc::kMillisecond);
  const std::vector<Shown> steps = Steps();
  ASSERT_EQ(steps.size(), 1u) << "only the step back to the top";
  EXPECT_EQ(steps[0].y(), 0);
  EXPECT_EQ(host::TextRow(1).substr(0, 6), "Row 1 ");
  EXPECT_EQ(pc::crt::ReadKey(), 'x') << "nothing was waiting to be swallowed";
}

}  // namespace
