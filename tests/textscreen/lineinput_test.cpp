// Line input: one line typed and edited in a fixed-width field at the
// console cursor, in insert and overwrite modes.
#include "textscreen/lineinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/crt.h"
#include "pc/devices/keyboard.h"
#include "pc/machine/machine.h"
#include "pc/services/program.h"

namespace {

namespace keys = pc::keys;
using pc::KeyCode;

class LineInputTest : public ::testing::Test {
 protected:
  static constexpr int kColumn = 10, kRow = 5;
  void SetUp() override {
    pc::Boot();
    qb::insertMode = 1;
    pc::crt::GotoXY(kColumn, kRow);
    pc::crt::CurrentAttr() = 0x1F;
  }
  void TearDown() override { pc::PowerOff(); }
  static void Type(const std::vector<KeyCode>& script) {
    for (const KeyCode& k : script) pc::PC().keyboard.Script(k);
  }
  static std::string Field(int width) { return host::TextRow(kRow).substr(kColumn - 1, size_t(width)); }
};

TEST_F(LineInputTest, KeysEditTheField) {
  const KeyCode F1{0, 0x3B};
  const std::string dot = "\xF9";
  auto dots = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += dot;
    return s;
  };
  const struct {
    const char* name;
    std::string text;
    uint8_t max;
    std::vector<KeyCode> keys;
    std::string result;
    std::string field;
    int cursorColumn;
  } cases[] = {
      {"longer text is cut", "abcdefghijklmnopqrstuvwxyz1234", 27, {keys::Enter},
       "abcdefghijklmnopqrstuvwxyz1", "abcdefghijklmnopqrstuvwxyz1", 37},
      {"empty field", "", 4, {keys::Enter}, "", dots(4), 10},
      {"insert into a full field", "abcd", 4, {keys::Home, keys::Char('x'), keys::Enter}, "abcd", "abcd", 10},
      {"insert in the middle", "ace", 6,
       {keys::Left, keys::Left, keys::Char('b'), keys::Right, keys::Char('d'), keys::Enter}, "abcde",
       "abcde" + dots(1), 14},
      {"overwrite a full field", "abcd", 4,
       {keys::Insert, keys::Home, keys::Char('x'), keys::Char('y'), keys::End, keys::Char('z'), keys::Enter},
       "xycd", "xycd", 14},
      {"overwrite appends where there is room", "ab", 4, {keys::Insert, keys::Char('c'), keys::Enter}, "abc",
       "abc" + dots(1), 13},
      {"overwrite in the middle", "abcd", 6, {keys::Insert, keys::Home, keys::Right, keys::Char('X'), keys::Enter},
       "aXcd", "aXcd" + dots(2), 12},
      {"backspace at the start, delete at the end", "abc", 5,
       {keys::Home, keys::Backspace, keys::End, keys::Delete, keys::Enter}, "abc", "abc" + dots(2), 13},
      {"backspace in the middle", "abcd", 5, {keys::Left, keys::Backspace, keys::Enter}, "abd", "abd" + dots(2), 12},
      {"delete in the middle", "abcd", 4, {keys::Home, keys::Delete, keys::Enter}, "bcd", "bcd" + dots(1), 10},
      {"esc blanks, a second esc does nothing", "abc", 5,
       {keys::Left, keys::Esc, keys::Esc, keys::Char('q'), keys::Enter}, "q", "q" + dots(4), 11},
      {"moves in an empty field", "", 3, {keys::Home, keys::End, keys::Left, keys::Right, keys::Enter}, "", dots(3),
       10},
      {"control codes and other extended keys ignored, high characters typed", "a", 4,
       {keys::Tab, F1, KeyCode{0xE1, 0}, KeyCode{0x7F, 0x0E}, keys::Enter}, "a\xE1\x7F", "a\xE1\x7F" + dots(1), 13},
  };
  for (const auto& c : cases) {
    SetUp();
    Type(c.keys);
    std::string text = c.text;
    qb::LineInput(text, c.max);
    EXPECT_EQ(text, c.result) << c.name;
    EXPECT_EQ(Field(c.max), c.field) << c.name;
    EXPECT_EQ(pc::crt::WhereX(), c.cursorColumn) << c.name;
    EXPECT_EQ(pc::crt::WhereY(), kRow) << c.name;
    EXPECT_EQ(host::TextAttribute(kColumn, kRow), 0x1F) << c.name;
    EXPECT_EQ(host::TextAttribute(kColumn + c.max, kRow), 0x07) << c.name << ": nothing beyond the field";
  }
}

TEST_F(LineInputTest, InsertKeyModeLastsIntoTheNextCall) {
  pc::Vga& vga = pc::PC().vga;
  std::string text = "abc";
  Type({keys::Insert});
  EXPECT_THROW(qb::LineInput(text, 5), pc::InputExhausted);
  EXPECT_EQ(qb::insertMode, 0);
  EXPECT_EQ(vga.crtc[0x0A], 0) << "block: lines 0-7 of an 8-line cell";
  EXPECT_EQ(vga.crtc[0x0B], 14);

  text = "abc";
  pc::crt::GotoXY(kColumn, kRow);
  Type({keys::Home, keys::Char('x'), keys::Enter});
  qb::LineInput(text, 5);
  EXPECT_EQ(text, "xbc") << "the next call overwrites";
  EXPECT_EQ(qb::insertMode, 0);
  EXPECT_EQ(vga.crtc[0x0A], 13) << "leaving overwrite mode brings the underline back";
  EXPECT_EQ(vga.crtc[0x0B], 14);

  text = "abc";
  pc::crt::GotoXY(kColumn, kRow);
  Type({keys::Insert, keys::Home, keys::Char('x'), keys::Enter});
  qb::LineInput(text, 5);
  EXPECT_EQ(text, "xabc");
  EXPECT_EQ(qb::insertMode, 1);
  EXPECT_EQ(vga.crtc[0x0A], 13);
}

}  // namespace
