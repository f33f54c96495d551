// What the menu screens are made of: the fonts from the font file, the
// palette black-out and fade-in, the status block, the sliding title and
// the cursor. (The kit's parts, the palette, the retrace wait and the line
// editor, are tested in textscreen/.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/bios.h"
#include "pc/devices/builtin_font.h"
#include "pc/services/crt.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "textscreen/vgapalette.h"
#include "viewer/articleviewer.h"
#include "viewer/chrome.h"
#include "viewer/fonts.h"
#include "viewer/globals.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;

bool OnScreen(const std::string& text) {
  for (int row = 1; row <= 25; ++row)
    if (host::TextRow(row).find(text) != std::string::npos) return true;
  return false;
}

// --- fonts ------------------------------------------------------------------

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::Boot(); }
  void TearDown() override { pc::PowerOff(); }
  // A font file whose bytes all differ from their neighbours' and repeat
  // neither every 14 bytes nor every set.
  std::vector<uint8_t> WriteFontFile(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251 + 1);
    std::ofstream(dir_ / "qb-04.002", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(size));
    return bytes;
  }
  // The generator holds the set from `offset` (zeros past the file's end)
  // in the top 14 lines of every cell and the built-in glyph below them.
  static void ExpectSetLoaded(const std::vector<uint8_t>& file, size_t offset, const std::string& what) {
    const auto& gen = pc::PC().vga.font;
    for (int c = 0; c < 256; ++c) {
      for (int line = 0; line < 14; ++line) {
        const size_t at = offset + size_t(c) * 14 + size_t(line);
        ASSERT_EQ(gen[size_t(c) * 32 + size_t(line)], at < file.size() ? file[at] : 0)
            << what << ": character " << c << ", line " << line;
      }
      for (int line = 14; line < 16; ++line)
        ASSERT_EQ(gen[size_t(c) * 32 + size_t(line)], pc::kBuiltinFont8x16[c * 16 + line])
            << what << ": character " << c << " keeps its built-in line " << line;
    }
  }
  static bool BuiltinFontShown() {
    const auto& gen = pc::PC().vga.font;
    for (int c = 0; c < 256; ++c)
      for (int line = 0; line < 16; ++line)
        if (gen[size_t(c) * 32 + size_t(line)] != pc::kBuiltinFont8x16[c * 16 + line]) return false;
    return true;
  }

  TempIssueDirectory dir_{"qb-font"};
};

TEST_F(FontTest, LoadsTheChosenSetIntoTheTopFourteenLines) {
  const struct {
    uint16_t number;
    size_t fileSize;
    size_t offset;
  } cases[] = {
      {0, 22080, 0},     {1, 22080, 3584},  {2, 22080, 7312}, {3, 22080, 11040}, {4, 22080, 14768},
      {5, 22080, 18496}, {9, 22080, 0},     // unknown numbers load the first set
      {0, 1000, 0},                         // a short file: what it has, the rest blank
      {5, 20000, 18496}, {5, 1000, 18496},  // ... also when the set lies past its end
  };
  for (const auto& c : cases) {
    SetUp();
    const std::vector<uint8_t> file = WriteFontFile(c.fileSize);
    qb::fontNumber = c.number;
    qb::LoadFont();
    ExpectSetLoaded(file, c.offset, "font " + std::to_string(c.number) + " of " + std::to_string(c.fileSize));
  }
}

TEST_F(FontTest, NormalKeepsTheBuiltinFontWithoutReadingTheFile) {
  qb::fontNumber = 6;
  qb::LoadFont();  // no font file at all
  EXPECT_TRUE(BuiltinFontShown());
}

TEST_F(FontTest, MissingFontFileStopsWithTheIoErrorReport) {
  qb::fontNumber = 3;
  try {
    qb::LoadFont();
    FAIL() << "returned";
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.code, 2);
  }
  EXPECT_TRUE(OnScreen("I/O error 2 (file not found) on qb-04.002"));
}

TEST_F(FontTest, RestoreAfterAnArticleBlanksTheSurfaceAndReloadsTheFont) {
  for (const uint16_t number : {3, 6}) {
    SetUp();
    const std::vector<uint8_t> file = WriteFontFile(22080);
    pc::Machine& m = pc::PC();
    // What an article leaves: text far down the surface, a shifted display,
    // another font and palette.
    std::fill(m.vga.textMemory.begin(), m.vga.textMemory.end(), 0x41);
    qb::ScrollStep(1203);
    qb::fontNumber = 1;
    qb::LoadFont();
    m.vga.dac.fill(9);

    qb::fontNumber = number;
    qb::RestoreTextScreen();
    for (size_t i = 0; i < m.vga.textMemory.size(); i += 2) {
      ASSERT_EQ(m.vga.textMemory[i], ' ') << i;
      ASSERT_EQ(m.vga.textMemory[i + 1], 0x07) << i;
    }
    EXPECT_EQ(m.vga.StartAddress(), 0);
    EXPECT_EQ(m.vga.crtc[0x08], 0);
    EXPECT_EQ(m.vga.dac, pc::Vga::DefaultPalette());
    if (number == 6) {
      EXPECT_TRUE(BuiltinFontShown());
    } else {
      ExpectSetLoaded(file, 11040, "font 3");
    }
  }
}

// --- palette fades -------------------------------------------------------------

class PaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    qb::paletteBuffer.fill(0);
    qb::savedPalette.fill(0);
  }
  void TearDown() override { pc::PowerOff(); }

  // The palettes written to the DAC, one per write of index 0.
  struct Written {
    pc::Nanos time;
    qb::Palette palette;
  };
  static std::vector<Written> WrittenPalettes() {
    std::vector<Written> out;
    size_t at = 0;
    for (const pc::PortAccess& a : pc::PC().ports.log) {
      if (!a.write) continue;
      if (a.port == 0x3C8) {
        EXPECT_EQ(a.value, 0);
        out.push_back({a.time, {}});
        at = 0;
      } else if (a.port == 0x3C9 && !out.empty() && at < 768) {
        out.back().palette[at++] = uint8_t(a.value);
      }
    }
    return out;
  }
  static int64_t FrameOf(pc::Nanos t) { return pc::PC().vga.FrameAt(t); }
};

TEST_F(PaletteTest, FadeInFromBlackReachesThePaletteExactly) {
  pc::Machine& m = pc::PC();
  qb::BlackOut();
  EXPECT_EQ(qb::savedPalette, pc::Vga::DefaultPalette());
  EXPECT_EQ(m.vga.dac, pc::Dac{}) << "black at once";

  m.Advance(pc::kMillisecond);  // out of the power-on retrace
  m.ports.logging = true;
  qb::FadeIn(qb::savedPalette);
  EXPECT_EQ(m.vga.dac, pc::Vga::DefaultPalette());
  const std::vector<Written> steps = WrittenPalettes();
  ASSERT_EQ(steps.size(), 64u);
  for (size_t k = 0; k < steps.size(); ++k) {
    EXPECT_TRUE(m.vga.InRetrace(steps[k].time)) << "step " << k << " written in the retrace";
    if (k > 0) {
      EXPECT_EQ(FrameOf(steps[k].time), FrameOf(steps[k - 1].time) + 1) << "one step a frame";
    }
    for (size_t i = 0; i < 768; ++i)
      ASSERT_EQ(steps[k].palette[i], std::min<int>(int(k) + 1, qb::savedPalette[i])) << "step " << k << ", byte " << i;
  }
  EXPECT_EQ(steps[62].palette, qb::savedPalette) << "63 steps suffice";
}

TEST_F(PaletteTest, FadeInNeverLowersAComponent) {
  qb::paletteBuffer.fill(40);
  qb::FadeIn(pc::Vga::DefaultPalette());
  const pc::Dac& dac = pc::PC().vga.dac;
  const pc::Dac& target = pc::Vga::DefaultPalette();
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(dac[i], std::max<uint8_t>(40, target[i])) << i;
}

TEST_F(PaletteTest, BlackOutTwiceSavesBlack) {
  qb::BlackOut();
  qb::BlackOut();
  EXPECT_EQ(qb::savedPalette, qb::Palette{});
  qb::FadeIn(qb::savedPalette);
  EXPECT_EQ(pc::PC().vga.dac, pc::Dac{}) << "the screen stays black";
}

// --- status block, title, cursor ------------------------------------------------

class ChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    pc::crt::CurrentAttr() = 0x90;  // blink on blue: colours keep the blue, drop the blink
    qb::runCount = 5;
    qb::musicTitle = "Tune";
    qb::fadingOn = 1;
    qb::fontNumber = 3;
    qb::freeMemoryAtStart = 123456;
  }
  void TearDown() override { pc::PowerOff(); }
  static std::string Row(int row) {
    const std::string text = host::TextRow(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

TEST_F(ChromeTest, StatusBlockShowsTheSettingsInTheirColours) {
  qb::ShowStatus();
  EXPECT_EQ(Row(14), "");
  EXPECT_EQ(Row(15), "You have run Quillbyte 5 times");
  EXPECT_EQ(Row(16), "Music: Tune");
  EXPECT_EQ(Row(17), "Fading : on / Font : Hollow");
  EXPECT_EQ(Row(18), "Memory free: 123456 bytes");
  EXPECT_EQ(Row(19), "QuillByte Issue #4 01/08/1997");
  EXPECT_EQ(Row(20), "");
  const uint8_t label = 0x13, value = 0x1B, separator = 0x19;
  const struct {
    int column, row;
    uint8_t attr;
  } cells[] = {
      {1, 15, label},  {24, 15, value}, {25, 15, label}, {1, 16, label},  {8, 16, value},
      {1, 17, label},  {10, 17, value}, {12, 17, separator}, {13, 17, separator}, {15, 17, label},
      {22, 17, value}, {1, 18, label},  {14, 18, value}, {20, 18, label}, {1, 19, label},
  };
  for (const auto& c : cells)
    EXPECT_EQ(host::TextAttribute(c.column, c.row), c.attr) << c.column << "," << c.row;
}

TEST_F(ChromeTest, StatusBlockWithoutAFontNameRunsTheMemoryLineOn) {
  qb::fontNumber = 9;
  qb::fadingOn = 2;
  qb::runCount = 255;
  qb::ShowStatus();
  EXPECT_EQ(Row(15), "You have run Quillbyte 255 times");
  EXPECT_EQ(Row(17), "Fading : off / Font : Memory free: 123456 bytes");
  EXPECT_EQ(Row(18), "QuillByte Issue #4 01/08/1997");
  EXPECT_EQ(Row(19), "");
}

TEST_F(ChromeTest, MarqueeSlidesTheTitleInFromTheRight) {
  // A title without the usual trailing space leaves a trace of every copy:
  // its last letter from the first copy's end back to the last copy's.
  qb::marqueeText = "ABC";
  qb::marqueeStart = 62;
  qb::marqueeEnd = 32;
  pc::Machine& m = pc::PC();
  const pc::Nanos before = m.Now();
  qb::Marquee();
  EXPECT_EQ(m.Now() - before, 30 * 12 * pc::kMillisecond) << "30 copies, 12 ms each";
  EXPECT_EQ(host::TextRow(23), std::string(32, ' ') + "AB" + std::string(30, 'C') + std::string(16, ' '));
  EXPECT_EQ(host::TextAttribute(33, 23), 0x19);
  EXPECT_EQ(host::TextAttribute(64, 23), 0x19);

  SetUp();
  qb::marqueeText = "Wow man, that game like, sucks! ";
  qb::marqueeStart = 41;
  qb::marqueeEnd = 25;
  qb::Marquee();
  EXPECT_EQ(host::TextRow(23), std::string(25, ' ') + qb::marqueeText + std::string(23, ' '));
}

TEST_F(ChromeTest, CursorAndClearScreen) {
  pc::Vga& vga = pc::PC().vga;
  qb::CursorOff();
  EXPECT_TRUE(vga.crtc[0x0A] & 0x20) << "hidden";
  qb::CursorOn();
  EXPECT_EQ(vga.crtc[0x0A], 13) << "scan lines 6-7 on the 16-line cell";
  EXPECT_EQ(vga.crtc[0x0B], 14);

  std::fill(vga.textMemory.begin(), vga.textMemory.end(), 0x41);
  pc::crt::GotoXY(40, 12);
  pc::crt::CurrentAttr() = 0x1F;
  qb::ClearScreen();
  EXPECT_EQ(pc::crt::WhereX() * 100 + pc::crt::WhereY(), 101);
  for (int row = 1; row <= 25; ++row) {
    ASSERT_EQ(host::TextRow(row), std::string(80, ' ')) << row;
    ASSERT_EQ(host::TextAttribute(80, row), 0x1F);
  }
  EXPECT_EQ(vga.textMemory[25 * 160], 0x41) << "only the screen";
}

}  // namespace
