// Code page 437 to Unicode and back, and the UTF-8 decoding typed text goes
// through.
#include <gtest/gtest.h>

#include <string>

#include "host/core/cp437.h"

namespace {

TEST(Cp437, KnownCodesBothWays) {
  const struct {
    uint8_t code;
    char32_t ch;
    const char* utf8;
  } cases[] = {
      {0x01, U'☺', "☺"}, {0x0A, U'◙', "◙"}, {0x1F, U'▼', "▼"}, {'A', U'A', "A"},  {0x7F, U'⌂', "⌂"},
      {0x80, U'Ç', "Ç"}, {0x82, U'é', "é"}, {0x9E, U'₧', "₧"}, {0xB3, U'│', "│"}, {0xC4, U'─', "─"},
      {0xCD, U'═', "═"}, {0xDB, U'█', "█"}, {0xDF, U'▀', "▀"}, {0xE1, U'ß', "ß"}, {0xFE, U'■', "■"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::Cp437ToUnicode(c.code), c.ch) << int(c.code);
    EXPECT_STREQ(host::Cp437ToUtf8(c.code), c.utf8) << int(c.code);
    EXPECT_EQ(host::UnicodeToCp437(c.ch), c.code) << int(c.code);
  }
  // Blank codes show as spaces; typing a space gives the space.
  EXPECT_EQ(host::Cp437ToUnicode(0x00), U' ');
  EXPECT_STREQ(host::Cp437ToUtf8(0xFF), " ");
  EXPECT_EQ(host::UnicodeToCp437(U' '), 0x20);
  EXPECT_EQ(host::UnicodeToCp437(U'\u00A0'), 0xFF);
  // Other spellings of a glyph, and characters the PC has not.
  EXPECT_EQ(host::UnicodeToCp437(U'β'), 0xE1);
  EXPECT_EQ(host::UnicodeToCp437(U'€'), -1);
  EXPECT_EQ(host::UnicodeToCp437(U'\n'), -1);
  EXPECT_EQ(host::UnicodeToCp437(0x110000), -1);
}

TEST(Cp437, EveryCodeRoundTripsThroughUtf8) {
  for (int code = 0x01; code < 0xFF; ++code) {
    const std::string text = host::Cp437ToUtf8(uint8_t(code));
    size_t pos = 0;
    const char32_t ch = host::DecodeUtf8(text, pos);
    EXPECT_EQ(pos, text.size()) << code;
    EXPECT_EQ(ch, host::Cp437ToUnicode(uint8_t(code))) << code;
    EXPECT_EQ(host::UnicodeToCp437(ch), code) << code;
  }
}

TEST(Cp437, DecodeUtf8RejectsBadInput) {
  const struct {
    std::string bytes;
    char32_t ch;
    size_t next;
  } cases[] = {
      {"a", U'a', 1},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\x80", 0xFFFD, 1},          // continuation without a lead
      {"\xC0\xAF", 0xFFFD, 1},      // overlong lead
      {"\xE0\x80\xAF", 0xFFFD, 3},  // overlong
      {"\xED\xA0\x80", 0xFFFD, 3},  // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 4},  // past U+10FFFF
      {"\xE2\x94", 0xFFFD, 2},      // cut short
      {"\xE2" "A", 0xFFFD, 1},      // broken: the 'A' starts afresh
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(host::DecodeUtf8(c.bytes, pos), c.ch) << testing::PrintToString(c.bytes);
    EXPECT_EQ(pos, c.next) << testing::PrintToString(c.bytes);
  }
  size_t end = 1;
  EXPECT_EQ(host::DecodeUtf8("a", end), char32_t(0xFFFD));
  EXPECT_EQ(end, 1u);
}

}  // namespace
