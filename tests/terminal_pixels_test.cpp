// The terminal drawing the monitor's picture: what a terminal answers and
// what is chosen from it, sixel and kitty images read back to the pixels
// they were made of, and only the rows of cells that changed sent again.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/terminal/terminal_graphics.h"
#include "host/terminal/terminal_pixels.h"
#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/machine/machine.h"

namespace {

using host::TerminalAnswers;
using host::TerminalGraphics;

TEST(TerminalGraphicsTest, AnswersAreTakenAndTypedKeysLeft) {
  TerminalAnswers a;
  std::string bytes = "x\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[Ay\x1b[?1;0;256S\x1b[?63;1;2;4;6;9;15;22c\x1b[";
  a.Take(bytes);
  EXPECT_TRUE(a.kitty);
  EXPECT_TRUE(a.sixel);
  EXPECT_TRUE(a.deviceAttributes);
  EXPECT_EQ(a.cellWidth, 10);
  EXPECT_EQ(a.cellHeight, 20);
  EXPECT_EQ(a.colourRegisters, 256);
  EXPECT_EQ(bytes, "x\x1b[Ay\x1b[") << "keys stay, and an answer still coming";

  TerminalAnswers b;  // tmux: no sixel, a graphics query left unanswered, a refusal
  std::string other = "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?1;3;0S\x1b[?1;2c";
  b.Take(other);
  EXPECT_FALSE(b.kitty);
  EXPECT_FALSE(b.sixel);
  EXPECT_TRUE(b.deviceAttributes);
  EXPECT_EQ(b.colourRegisters, 0);
  EXPECT_EQ(other, "");

  TerminalAnswers c;  // the answer in two reads
  std::string part = "\x1b[?62;4";
  c.Take(part);
  EXPECT_FALSE(c.deviceAttributes);
  part += "c";
  c.Take(part);
  EXPECT_TRUE(c.sixel);
}

// A hostile or broken terminal: a cell size no terminal has is no answer,
// from the answer or from the window's size, so text is drawn.
TEST(TerminalGraphicsTest, AbsurdCellSizesAreNoAnswer) {
  struct Case {
    const char* answer;
    int width, height;
  } const answers[] = {
      {"\x1b[6;999999;999999t", 0, 0}, {"\x1b[6;1000;1000t", 0, 0}, {"\x1b[6;0;8t", 0, 0},
      {"\x1b[6;129;8t", 0, 0},          {"\x1b[6;16;65t", 0, 0},    {"\x1b[6;128;64t", 64, 128},
      {"\x1b[6;16;8t", 8, 16},
  };
  for (const Case& c : answers) {
    SCOPED_TRACE(c.answer + 1);
    TerminalAnswers a;
    std::string bytes = std::string(c.answer) + "\x1b[?62;4c";
    a.Take(bytes);
    EXPECT_EQ(bytes, "");
    EXPECT_TRUE(a.sixel);
    EXPECT_EQ(a.cellWidth, c.width);
    EXPECT_EQ(a.cellHeight, c.height);
  }

  int w = 0, h = 0;
  EXPECT_TRUE(host::CellSize(80, 25, 640, 400, 0, 0, w, h));  // the window's size
  EXPECT_EQ(w * 100 + h, 816);
  EXPECT_TRUE(host::CellSize(80, 25, 0, 0, 9, 18, w, h));  // no window size: as answered
  EXPECT_EQ(w * 100 + h, 918);
  EXPECT_TRUE(host::CellSize(1, 1, 65535, 65535, 9, 18, w, h)) << "a window of 65535 pixels in one cell";
  EXPECT_EQ(w * 100 + h, 918);
  EXPECT_FALSE(host::CellSize(1, 1, 65535, 65535, 0, 0, w, h));
  EXPECT_EQ(w + h, 0);
  EXPECT_FALSE(host::CellSize(0, 0, 640, 400, 0, 0, w, h));
}

// Whatever it is given, the picture stays within a real screen.
TEST(PixelPainterTest, PictureIsBoundedBySizesItIsTold) {
  host::PixelPainter painter(TerminalGraphics::Kitty);
  for (auto [cols, rows, cw, ch] : {std::array{1024, 512, 999999, 999999}, std::array{65535, 65535, 1, 1},
                                    std::array{1 << 30, 1 << 30, 1 << 30, 1 << 30}}) {
    painter.Resize(cols, rows, cw, ch);
    EXPECT_GT(painter.Width(), 0);
    EXPECT_LE(painter.Width(), host::kMaxScreenWidth);
    EXPECT_LE(painter.Height(), host::kMaxScreenHeight);
  }
}

TEST(TerminalGraphicsTest, SettingAndAnswersChoose) {
  TerminalGraphics forced{};
  bool ask = false;
  EXPECT_TRUE(host::ParseGraphicsSetting("", forced, ask));
  EXPECT_TRUE(ask);
  EXPECT_TRUE(host::ParseGraphicsSetting("sixel", forced, ask));
  EXPECT_FALSE(ask);
  EXPECT_EQ(forced, TerminalGraphics::Sixel);
  EXPECT_FALSE(host::ParseGraphicsSetting("SIXEL", forced, ask));

  TerminalAnswers both, sixelOnly, none;
  both.kitty = both.sixel = sixelOnly.sixel = true;
  EXPECT_EQ(host::ChooseGraphics(true, {}, both, true), TerminalGraphics::Kitty);
  EXPECT_EQ(host::ChooseGraphics(true, {}, sixelOnly, true), TerminalGraphics::Sixel);
  EXPECT_EQ(host::ChooseGraphics(true, {}, none, true), TerminalGraphics::Text);
  EXPECT_EQ(host::ChooseGraphics(true, {}, both, false), TerminalGraphics::Text) << "no cell size: no layout";
  EXPECT_EQ(host::ChooseGraphics(false, TerminalGraphics::Sixel, none, true), TerminalGraphics::Sixel);
  EXPECT_EQ(host::ChooseGraphics(false, TerminalGraphics::Text, both, true), TerminalGraphics::Text);
}

// A sixel image read back: its size and pixels (transparent ones 0xFF000000).
struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
  size_t registers = 0;
};

Picture ReadSixel(const std::string& s) {
  Picture p;
  size_t i = s.find('q');
  EXPECT_EQ(s.rfind("\x1bP0;1;0q", 0), 0u);
  auto number = [&]() {
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  };
  ++i;
  EXPECT_EQ(s[i], '"');
  ++i;
  number();
  ++i;
  number();
  ++i;
  p.w = number();
  ++i;
  p.h = number();
  p.px.assign(size_t(p.w) * size_t(p.h), 0xFF000000);
  std::map<int, uint32_t> colours;
  int reg = 0, x = 0, band = 0;
  while (i < s.size() && s[i] != '\x1b') {
    const char c = s[i];
    if (c == '#') {
      ++i;
      reg = number();
      if (s[i] == ';') {
        i += 3;  // ";2;"
        const int r = number();
        ++i;
        const int g = number();
        ++i;
        const int b = number();
        colours[reg] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++i;
      repeat = number();
    }
    const char d = s[i++];
    if (d == '$') {
      x = 0;
    } else if (d == '-') {
      x = 0;
      band += 6;
    } else if (d >= 63 && d <= 126) {
      for (int k = 0; k < repeat; ++k, ++x)
        for (int bit = 0; bit < 6; ++bit)
          if ((d - 63) & (1 << bit)) {
            EXPECT_LT(band + bit, p.h) << "a pixel below the image";
            EXPECT_LT(x, p.w);
            if (band + bit < p.h && x < p.w) p.px[size_t(band + bit) * size_t(p.w) + size_t(x)] = colours[reg];
          }
    }
  }
  p.registers = colours.size();
  return p;
}

uint32_t Percent(uint32_t c) {
  auto pc = [](uint32_t v) { return (v * 100 + 127) / 255; };
  return pc(c >> 16) << 16 | pc((c >> 8) & 0xFF) << 8 | pc(c & 0xFF);
}

TEST(SixelTest, ImagesReadBackToTheirPixels) {
  // 13 x 14: bands of six with a short last one, runs and single pixels.
  const int w = 13, h = 14;
  std::vector<uint32_t> px(size_t(w) * h);
  const uint32_t colours[] = {0x000000, 0xAA0000, 0x00AAAA, 0xFFFF55, 0x5555FF};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + size_t(x)] = colours[(x < 6 ? 0 : (x * 7 + y * 3) % 5)];
  std::string out;
  host::AppendSixel(out, px.data(), w, h, size_t(w), 256);
  EXPECT_NE(out.find('!'), std::string::npos) << "runs are compressed";
  const Picture p = ReadSixel(out);
  ASSERT_EQ(p.w, w);
  ASSERT_EQ(p.h, h);
  EXPECT_EQ(p.registers, 5u);
  for (size_t k = 0; k < px.size(); ++k) ASSERT_EQ(p.px[k], Percent(px[k])) << "pixel " << k;

  // Fewer registers than colours: the most used get them, the others are
  // drawn in the nearest of those; every pixel is still drawn.
  std::vector<uint32_t> grey(size_t(20) * 6);
  for (size_t k = 0; k < grey.size(); ++k) grey[k] = k % 20 < 10 ? 0x101010 * uint32_t(k % 20 % 3) : 0x808080 + uint32_t(k % 20);
  out.clear();
  host::AppendSixel(out, grey.data(), 20, 6, 20, 4);
  const Picture q = ReadSixel(out);
  EXPECT_LE(q.registers, 4u);
  for (size_t k = 0; k < grey.size(); ++k) {
    ASSERT_NE(q.px[k], 0xFF000000u) << k;
    const int want = int(grey[k] & 0xFF) * 100 / 255, got = int(q.px[k] & 0xFF);
    EXPECT_LE(std::abs(want - got), 8) << k;
  }
}

TEST(KittyImageTest, ChunksReadBackToTheRgbData) {
  const int w = 300, h = 40;  // more than one chunk even compressed
  std::vector<uint32_t> px(size_t(w) * h);
  uint32_t seed = 1;
  for (uint32_t& p : px) p = (seed = seed * 1103515245u + 12345u) >> 8;
  std::string out;
  host::AppendKittyImage(out, px.data(), w, h, size_t(w), 77);
  std::string payload;
  size_t at = 0;
  int chunks = 0;
  bool more = true;
  while (more) {
    ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0);
    const size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
    const std::string keys = out.substr(at + 3, semi - at - 3);
    if (chunks == 0) {
      EXPECT_NE(keys.find("a=T"), std::string::npos);
      EXPECT_NE(keys.find("f=24,s=300,v=40,i=77"), std::string::npos);
      EXPECT_NE(keys.find("C=1"), std::string::npos) << "the cursor stays";
      EXPECT_NE(keys.find("o=z"), std::string::npos);
    }
    EXPECT_LE(end - semi - 1, 4096u);
    payload += out.substr(semi + 1, end - semi - 1);
    more = keys.find("m=1") != std::string::npos;
    at = end + 2;
    ++chunks;
  }
  EXPECT_EQ(at, out.size());
  EXPECT_GT(chunks, 1);
  std::string packed;
  auto value = [](char c) -> uint32_t {
    if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
    if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
    if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
    return c == '+' ? 62u : 63u;
  };
  for (size_t k = 0; k + 4 <= payload.size(); k += 4) {
    const uint32_t v = value(payload[k]) << 18 | value(payload[k + 1]) << 12 |
                       (payload[k + 2] == '=' ? 0 : value(payload[k + 2]) << 6) |
                       (payload[k + 3] == '=' ? 0 : value(payload[k + 3]));
    packed += char(v >> 16);
    if (payload[k + 2] != '=') packed += char(v >> 8);
    if (payload[k + 3] != '=') packed += char(v);
  }
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  uLongf size = uLongf(rgb.size());
  ASSERT_EQ(uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())), Z_OK);
  ASSERT_EQ(size, rgb.size());
  for (size_t k = 0; k < px.size(); ++k)
    ASSERT_EQ(uint32_t(rgb[k * 3]) << 16 | uint32_t(rgb[k * 3 + 1]) << 8 | rgb[k * 3 + 2], px[k] & 0xFFFFFF) << k;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// One image per row of cells, and again only for the rows whose pixels
// changed; a resize sends all of it again after a clear.
TEST(PixelPainterTest, OnlyChangedRowsOfCellsAreSentAgain) {
  pc::Machine& m = pc::Boot();
  pc::bios::SetVideoMode(3);
  pc::crt::GotoXY(1, 1);
  pc::crt::Write("fonts and pictures as in the window");
  pc::bios::SetCursorShape(0x20, 0);  // no cursor: nothing blinks
  pc::DisplayState s;
  m.CaptureDisplay(s);

  for (TerminalGraphics protocol : {TerminalGraphics::Sixel, TerminalGraphics::Kitty}) {
    SCOPED_TRACE(protocol == TerminalGraphics::Sixel ? "sixel" : "kitty");
    const std::string image = protocol == TerminalGraphics::Sixel ? "\x1bP" : "\x1b_Ga=T";
    host::PixelPainter painter(protocol);
    painter.Resize(100, 30, 10, 20);
    // 4:3 in 100x30 cells of 10x20 (sixel leaves the last row): 773x580
    // or 800x600, centred by whole cells.
    const int rows = protocol == TerminalGraphics::Sixel ? 29 : 30;
    EXPECT_EQ(painter.Height(), std::min(1000 * 3 / 4, rows * 20 * 4 / 3 * 3 / 4));
    EXPECT_EQ(painter.Width(), std::min(1000, rows * 20 * 4 / 3));
    const int strips = (painter.Height() + 19) / 20;
    EXPECT_EQ(painter.Left(), (100 - (painter.Width() + 9) / 10) / 2);

    std::string first = painter.Paint(s);
    EXPECT_LT(first.find("\x1b[2J"), first.find(image)) << "cleared first";
    EXPECT_EQ(Count(first, image), size_t(strips));
    EXPECT_EQ(painter.Paint(s), "") << "nothing changed";

    // Text row 25 (the bottom 16 of 400 lines) lands in the last strips only.
    pc::DisplayState changed = s;
    changed.textMemory[size_t(24 * 80 + 3) * 2] = 'X';
    const std::string again = painter.Paint(changed);
    const size_t sent = Count(again, image);
    EXPECT_GE(sent, 1u);
    EXPECT_LE(sent, 2u);
    EXPECT_EQ(again.find("\x1b[2J"), std::string::npos);
    char lastRow[32];
    std::snprintf(lastRow, sizeof lastRow, "\x1b[%d;%dH", painter.Top() + strips, painter.Left() + 1);
    EXPECT_NE(again.find(lastRow), std::string::npos);

    painter.Resize(100, 30, 10, 20);
    EXPECT_EQ(Count(painter.Paint(changed), image), size_t(strips)) << "after a resize, all of it";
  }
  pc::PowerOff();
}

}  // namespace
