#include "host/browser/browser_keys.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct KeyCase {
  const char* line;  // as the page writes it: MODS \t key \t code
  uint8_t ascii, scan;
};

TEST(BrowserKeys, PressesGiveBiosCodes) {
  const KeyCase cases[] = {
      {"\tArrowUp\tArrowUp", 0, 0x48},        {"\tArrowDown\tNumpad2", 0, 0x50},
      {"\tPageUp\tPageUp", 0, 0x49},          {"\tPageDown\tPageDown", 0, 0x51},
      {"\tHome\tHome", 0, 0x47},              {"\tEnd\tNumpad1", 0, 0x4F},
      {"c\tArrowLeft\tArrowLeft", 0, 0x73},   {"\tDelete\tDelete", 0, 0x53},
      {"\tEnter\tEnter", 13, 0x1C},           {"\tEnter\tNumpadEnter", 13, 0x1C},
      {"c\tEnter\tEnter", 10, 0x1C},          {"\tEscape\tEscape", 27, 0x01},
      {"\tBackspace\tBackspace", 8, 0x0E},    {"\tTab\tTab", 9, 0x0F},
      {"s\tTab\tTab", 0, 0x0F},               {"\tF1\tF1", 0, 0x3B},
      {"\tF10\tF10", 0, 0x44},                {"s\tF2\tF2", 0, 0x55},
      {"a\tF4\tF4", 0, 0x6B},                 {"\tF12\tF12", 0, 0x86},
      {"\ta\tKeyA", 'a', 0x1E},               {"s\tA\tKeyA", 'A', 0x1E},
      {"\t \tSpace", ' ', 0x39},              {"s\t?\tSlash", '?', 0x35},
      {"\t7\tNumpad7", '7', 0x08},            {"c\tc\tKeyC", 3, 0x2E},
      {"cs\tZ\tKeyZ", 26, 0x2C},              {"a\tx\tKeyX", 0, 0x2D},
      {"a\t1\tDigit1", 0, 0x78},              {"a\t0\tDigit0", 0, 0x81},
      // Another layout: the key where Q is on a US keyboard, with Ctrl.
      {"c\ta\tKeyQ", 17, 0x10},
      // Code page 437 beyond ASCII: no scan code, as a typed character has.
      {"\t\xC3\xA9\tDigit2", 0x82, 0},        {"g\t\xE2\x82\xAC\tKeyE", 0, 0},
  };
  for (const KeyCase& c : cases) {
    BrowserKey press;
    ASSERT_TRUE(ParseBrowserKey(c.line, press)) << c.line;
    pc::KeyCode key;
    if (c.ascii == 0 && c.scan == 0) {
      EXPECT_FALSE(MapBrowserKey(press, key)) << c.line << ": the PC has no such key";
      continue;
    }
    ASSERT_TRUE(MapBrowserKey(press, key)) << c.line;
    EXPECT_EQ(key.ascii, c.ascii) << c.line;
    EXPECT_EQ(key.scan, c.scan) << c.line;
  }
}

TEST(BrowserKeys, KeysThePcLacksOrThePageKeepsGiveNothing) {
  for (const char* line : {"\tShift\tShiftLeft", "c\tControl\tControlLeft", "\tCapsLock\tCapsLock",
                           "a\tEnter\tEnter", "\tAudioVolumeUp\t", "c\t1\tDigit1", "ca\tx\tKeyX"}) {
    BrowserKey press;
    ASSERT_TRUE(ParseBrowserKey(line, press)) << line;
    pc::KeyCode key;
    EXPECT_FALSE(MapBrowserKey(press, key)) << line;
  }
  // AltGr types what the layout puts there; Ctrl and Alt with it count for nothing.
  BrowserKey altGr;
  ASSERT_TRUE(ParseBrowserKey("cag\t@\tKeyQ", altGr));
  pc::KeyCode key;
  ASSERT_TRUE(MapBrowserKey(altGr, key));
  EXPECT_EQ(key.ascii, '@');
  EXPECT_EQ(key.scan, 0x03);
}

TEST(BrowserKeys, OnlyWhatThePageWritesIsRead) {
  BrowserKey press;
  for (const char* line : {"", "ArrowUp", "\tArrowUp", "x\tArrowUp\tArrowUp", "\t\tKeyA"})
    EXPECT_FALSE(ParseBrowserKey(line, press)) << line;
}

}  // namespace
}  // namespace host
