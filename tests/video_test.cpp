// The text screen as the monitor shows it: glyphs, colours, the ninth
// column, the start address and row scan latches, fonts, DAC, cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "pc/services/bios.h"
#include "pc/devices/builtin_font.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/ports.h"

namespace {

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Boot();
    pc::bios::SetVideoMode(3);
    pc::bios::SetCursorShape(0x20, 0x20);  // out of the way of the pictures
    text = pc::TextMemoryPointer();
  }
  void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
    text[((row - 1) * 80 + (col - 1)) * 2] = ch;
    text[((row - 1) * 80 + (col - 1)) * 2 + 1] = attr;
  }
  static uint32_t Dac(uint8_t i) { return pc::DacColour(pc::PC().vga.dac, i); }
  // Lets one whole frame go by so the latches take the registers.
  static void NextFrame() {
    pc::Machine& m = pc::PC();
    m.AdvanceTo(m.vga.NextRetraceStart(m.Now()) + pc::Vga::kRetraceLength + 1);
  }
  uint8_t* text = nullptr;
};

TEST_F(VideoTest, CellShowsGlyphInItsColoursAndNinthColumnRule) {
  PutCell(1, 1, 'A', 0x1E);
  PutCell(2, 1, 0xC4, 0x1E);
  const pc::Frame f = host::Screenshot();
  ASSERT_EQ(f.width, 720);
  ASSERT_EQ(f.height, 400);
  const uint32_t yellow = Dac(14), blue = Dac(1);
  EXPECT_NE(yellow, blue);
  for (int scan = 0; scan < 16; ++scan) {
    const uint8_t bits = pc::kBuiltinFont8x16['A' * 16 + scan];
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(f.pixels[size_t(scan) * 720 + x], (bits & (0x80 >> x)) ? yellow : blue) << scan << "," << x;
    EXPECT_EQ(f.pixels[size_t(scan) * 720 + 8], blue) << "letters leave the ninth column empty";
    // The horizontal line runs on through the ninth column.
    const uint8_t line = pc::kBuiltinFont8x16[0xC4 * 16 + scan];
    EXPECT_EQ(f.pixels[size_t(scan) * 720 + 9 + 8], (line & 1) ? yellow : blue);
  }
  int lineScan = 0;
  while (lineScan < 15 && pc::kBuiltinFont8x16[0xC4 * 16 + lineScan] != 0xFF) ++lineScan;
  int lit = 0;
  for (int x = 9; x < 18; ++x) lit += f.pixels[size_t(lineScan) * 720 + x] == yellow;
  EXPECT_EQ(lit, 9) << "0xC4 fills all nine columns of its middle line";
}

TEST_F(VideoTest, PresetRowScanAndStartAddressMoveThePicture) {
  for (int row = 1; row <= 30; ++row)
    for (int col = 1; col <= 80; ++col) PutCell(col, row, uint8_t('0' + row % 10), uint8_t(row % 15 + 1));
  const pc::Frame before = host::Screenshot();

  pc::OutW(0x3D4, 0x0508);  // preset row scan 5
  NextFrame();
  const pc::Frame scanned = host::Screenshot();
  for (int y = 0; y < 390; ++y)
    for (int x = 0; x < 720; x += 7)
      ASSERT_EQ(scanned.pixels[size_t(y) * 720 + x], before.pixels[size_t(y + 5) * 720 + x]) << y;

  pc::OutW(0x3D4, 0x0008);
  pc::OutW(0x3D4, 0x000C);
  pc::OutW(0x3D4, 0x500D);  // start address 80: one row down
  NextFrame();
  const pc::Frame started = host::Screenshot();
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 720; x += 7)
      ASSERT_EQ(started.pixels[size_t(y) * 720 + x], before.pixels[size_t(y + 16) * 720 + x]) << y;
}

TEST_F(VideoTest, FrameAfterARetracePairsItsStartAddressWithItsRowScan) {
  pc::Machine& m = pc::PC();
  struct Shown {
    pc::Nanos at;
    uint16_t start;
    uint8_t rowScan;
  };
  std::vector<Shown> shown;
  m.monitorTap = [&](const pc::DisplayState& s, pc::Nanos at) { shown.push_back({at, s.startAddress, s.presetRowScan}); };
  NextFrame();
  shown.clear();
  // Start address before the retrace, row scan during it (as a smooth
  // scroller does): the frame that follows shows both, and none before it
  // shows either.
  pc::OutW(0x3D4, 0x500D);
  while (!(pc::In(0x3DA) & 8)) {
  }
  const pc::Nanos retrace = m.Now();
  pc::OutW(0x3D4, 0x0308);
  pc::OutW(0x3D4, 0xA00D);  // too late for this retrace: the next one takes it
  EXPECT_TRUE(shown.empty()) << "nothing is shown during the retrace";
  EXPECT_EQ(m.vga.latchedStart, 0);
  while (pc::In(0x3DA) & 8) {
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].at, m.vga.RetraceStart(m.vga.FrameAt(retrace)) + pc::Vga::kRetraceLength) << "shown once the retrace is over";
  EXPECT_EQ(shown[0].start, 80);
  EXPECT_EQ(shown[0].rowScan, 3);
  EXPECT_EQ(m.vga.latchedStart, 80);
  EXPECT_EQ(m.vga.latchedRowScan, 3);
  NextFrame();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].start, 160);
  EXPECT_EQ(shown[1].rowScan, 3);
}

TEST_F(VideoTest, UserFontKeepsLowerScanLinesOfBuiltinGlyphs) {
  std::vector<uint8_t> font(256 * 14, 0xAA);
  pc::Registers r;
  r.ax = 0x1100;
  r.bx = 14 << 8;
  r.cx = 256;
  r.dx = 0;
  r.pointer = font.data();
  pc::Intr(0x10, r);
  const auto& gen = pc::PC().vga.font;
  for (int c : {0x41, 0xC4, 0xDB}) {
    for (int scan = 0; scan < 14; ++scan) EXPECT_EQ(gen[c * 32 + scan], 0xAA);
    EXPECT_EQ(gen[c * 32 + 14], pc::kBuiltinFont8x16[c * 16 + 14]);
    EXPECT_EQ(gen[c * 32 + 15], pc::kBuiltinFont8x16[c * 16 + 15]);
  }
  pc::bios::SetVideoMode(3);  // a mode set brings the built-in font back
  EXPECT_EQ(gen[0x41 * 32 + 0], pc::kBuiltinFont8x16[0x41 * 16 + 0]);
}

TEST_F(VideoTest, DacPortsAutoIncrementOverRedGreenBlue) {
  pc::Out(0x3C8, 10);
  for (uint8_t v : {1, 2, 3, 4, 5, 6}) pc::Out(0x3C9, v);
  pc::Out(0x3C7, 10);
  std::vector<uint8_t> back;
  for (int i = 0; i < 6; ++i) back.push_back(pc::In(0x3C9));
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  pc::bios::SetVideoMode(3);
  EXPECT_EQ(pc::PC().vga.dac, pc::Vga::DefaultPalette());
  // The text colours are the familiar sixteen.
  EXPECT_EQ(Dac(1), 0x0000AAu);
  EXPECT_EQ(Dac(6), 0xAA5500u);
  EXPECT_EQ(Dac(14), 0xFFFF55u);
}

// A string to the data port is the same as its bytes one by one: the
// components masked to 6 bits, the index moving on after each third and
// wrapping past 255, a string begun mid-colour, the log.
TEST_F(VideoTest, DacDataStringIsItsBytesOneByOne) {
  const std::vector<uint8_t> bytes = {0xFF, 1, 2, 3, 4, 5, 6, 7, 0x40};
  const auto written = [&](bool string) {
    pc::bios::SetVideoMode(0x13);
    pc::PortBus& bus = pc::PC().ports;
    bus.logging = true;
    bus.log.clear();
    pc::Out(0x3C8, 254);
    pc::Out(0x3C9, 9);  // a string begun on green
    if (string)
      pc::OutString(0x3C9, bytes.data(), bytes.size());
    else
      for (uint8_t v : bytes) pc::Out(0x3C9, v);
    pc::Out(0x3C9, 10);  // where the index stands after it
    std::vector<uint16_t> log;
    for (const pc::PortAccess& a : bus.log) log.insert(log.end(), {a.port, a.value});
    bus.logging = false;
    return std::make_pair(pc::PC().vga.dac, log);
  };
  const auto one = written(false), string = written(true);
  EXPECT_EQ(string.first, one.first);
  EXPECT_EQ(string.second, one.second);
  const pc::Dac& dac = string.first;
  EXPECT_EQ(std::vector<uint8_t>(dac.begin() + 254 * 3, dac.end()), (std::vector<uint8_t>{9, 0x3F, 1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint8_t>(dac.begin(), dac.begin() + 5), (std::vector<uint8_t>{5, 6, 7, 0, 10}));
}

TEST_F(VideoTest, BlinkAndCursor) {
  PutCell(1, 1, 0xDB, 0x8E);  // blinking yellow block on black
  auto pixel = [] { return host::Screenshot().pixels[4 * 720 + 2]; };
  pc::Machine& m = pc::PC();
  std::set<uint32_t> seen;
  for (int i = 0; i < 40; ++i) {
    NextFrame();
    seen.insert(pixel());
  }
  EXPECT_EQ(seen, (std::set<uint32_t>{Dac(14), Dac(0)})) << "blinks between the colour and the background";

  // The cursor: shapes for 8-line cells are stretched to the 16-line cell.
  pc::bios::SetCursorPosition(2, 5);
  pc::bios::SetCursorShape(6, 7);
  EXPECT_EQ(m.vga.crtc[0x0A], 13);
  EXPECT_EQ(m.vga.crtc[0x0B], 14);
  pc::bios::SetCursorShape(0x20, 0x20);
  pc::DisplayState s;
  m.CaptureDisplay(s);
  EXPECT_FALSE(s.CursorVisible());
  pc::bios::SetCursorShape(0, 7);
  m.CaptureDisplay(s);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.cursorAddress, 2 * 80 + 5);
}

TEST_F(VideoTest, Mode13hIsClearedAndShownThroughTheDac) {
  pc::bios::SetVideoMode(0x13);
  uint8_t* vram = pc::VgaMemoryPointer();
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(vram[i], 0);
  vram[320 * 10 + 20] = 200;
  pc::Out(0x3C8, 200);
  pc::Out(0x3C9, 63), pc::Out(0x3C9, 0), pc::Out(0x3C9, 0);
  const pc::Frame f = host::Screenshot();
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  EXPECT_EQ(f.pixels[320 * 10 + 20], 0xFF0000u);
  pc::bios::SetVideoMode(3);
  EXPECT_EQ(host::Screenshot().width, 720);
}

// The composer works a row of cells at a time (whole pictures or any run of
// their lines); every pixel must still follow
// the one-pixel rule: glyph bit, colours, blink, ninth column, cursor, the
// start address and row scan, blank past the end of text memory.
uint32_t PixelByRule(const pc::DisplayState& s, int x, int y) {
  const int line = y + (s.presetRowScan & 0x1F), row = line / 16, scan = line % 16, col = x / 9;
  const uint16_t cell = s.CellAt(row, col);
  const uint8_t ch = uint8_t(cell), attr = uint8_t(cell >> 8);
  const uint8_t bg = s.blinkEnabled ? (attr >> 4) & 7 : attr >> 4;
  const uint8_t fg = s.blinkEnabled && (attr & 0x80) && !s.CharacterBlinkOn() ? bg : attr & 0x0F;
  const int at = s.cursorAddress - s.startAddress;
  const bool cursor = s.CursorVisible() && s.CursorBlinkOn() && row == at / 80 && col == at % 80 &&
                      scan >= (s.cursorStart & 0x1F) && scan <= (s.cursorEnd & 0x1F);
  const uint8_t bits = s.font[ch * 32 + scan];
  const bool lit = cursor || (x % 9 < 8 ? (bits & (0x80 >> (x % 9))) != 0
                                        : ch >= 0xC0 && ch <= 0xDF && (bits & 1));
  return pc::DacColour(s.dac, lit ? fg : bg);
}

TEST(TextComposition, EveryPixelFollowsTheRuleOnRandomScreens) {
  std::mt19937 rng(4);
  auto byte = [&] { return uint8_t(rng()); };
  auto state = std::make_unique<pc::DisplayState>();
  pc::DisplayState& s = *state;
  for (int round = 0; round < 24; ++round) {
    for (uint8_t& b : s.textMemory) b = byte();
    for (uint8_t& b : s.font) b = byte();
    for (uint8_t& b : s.dac) b = byte();
    s.startAddress = round % 3 == 0 ? uint16_t(16384 - 80 * (rng() % 30)) : uint16_t(rng() % 16384);
    s.presetRowScan = byte();
    s.cursorAddress = uint16_t(s.startAddress + rng() % 2100);
    s.cursorStart = byte() % 40;
    s.cursorEnd = byte() % 40;
    s.cursorHidden = round % 5 == 4;
    s.blinkEnabled = round % 2 == 0;
    s.frame = rng() % 64;
    pc::Frame f;
    if (round % 4 == 3) {
      pc::ComposeTextPage(s, pc::kTextSurfaceRows, f);
    } else if (round % 4 == 2) {
      // A piece at a time, in no order, as a front end composes what it needs.
      for (int from = 400; from > 0;) {
        const int to = from;
        from = std::max(0, from - 1 - int(rng() % 40));
        pc::ComposeTextLines(s, from, to, f);
      }
    } else {
      pc::ComposeFrame(s, f);
    }
    ASSERT_EQ(f.width, 720);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        ASSERT_EQ(f.pixels[size_t(y) * 720 + size_t(x)], PixelByRule(s, x, y))
            << "round " << round << " at " << x << "," << y;
  }
}

// A front end keeps the lines it has scaled under their names: lines with
// one name must compose alike wherever they are shown, and what changes a
// line's pixels must change its name (and only its name).
TEST(TextComposition, LinesNamedAlikeComposeAlikeWhereverTheyAreShown) {
  auto a = std::make_unique<pc::DisplayState>();
  for (size_t i = 0; i < a->textMemory.size(); ++i) a->textMemory[i] = uint8_t(i % 2 ? (i * 7) & 0x7F : i * 13);
  for (size_t i = 0; i < a->font.size(); ++i) a->font[i] = uint8_t(i * 29);
  a->dac = pc::Vga::DefaultPalette();
  a->cursorHidden = true;
  auto b = std::make_unique<pc::DisplayState>(*a);
  b->startAddress = 80 * 37;
  b->presetRowScan = 9;
  b->frame = 16;  // another blink phase: nothing blinks
  std::vector<uint64_t> na(400), nb(400);
  pc::TextLineNames(*a, na.data());
  pc::TextLineNames(*b, nb.data());
  pc::Frame fa, fb;
  pc::ComposeFrame(*a, fa);
  pc::ComposeFrame(*b, fb);
  const int shift = 37 * 16 + 9;
  for (int y = 0; y + shift < 400; ++y) {
    ASSERT_EQ(nb[size_t(y)], na[size_t(y + shift)]) << y;
    ASSERT_TRUE(std::equal(&fb.pixels[size_t(y) * 720], &fb.pixels[size_t(y) * 720 + 720],
                           &fa.pixels[size_t(y + shift) * 720]))
        << y;
  }
  // Within one picture too (its pattern repeats every 8 rows): one name, one line.
  std::map<uint64_t, std::vector<uint32_t>> named;
  for (int y = 0; y < 400; ++y) {
    const std::vector<uint32_t> line(&fa.pixels[size_t(y) * 720], &fa.pixels[size_t(y) * 720 + 720]);
    const auto [at, fresh] = named.emplace(na[size_t(y)], line);
    EXPECT_TRUE(fresh || at->second == line) << "line " << y << " shares a name with another picture";
  }

  // A change renames the lines it changes and no others; the font and the
  // colours, which every line uses, rename them all.
  const struct {
    const char* what;
    void (*change)(pc::DisplayState&);
    int firstLine, lastLine;  // the lines it changes
  } changes[] = {
      {"a character of row 3", [](pc::DisplayState& s) { s.textMemory[(2 * 80 + 5) * 2] ^= 1; }, 32, 47},
      {"a blinking cell of row 7 in another phase",
       [](pc::DisplayState& s) { s.textMemory[(6 * 80 + 1) * 2 + 1] |= 0x80; s.frame = 16; }, 96, 111},
      {"the cursor in row 2", [](pc::DisplayState& s) {
         s.cursorHidden = false; s.cursorAddress = 80 + 4; s.cursorStart = 0; s.cursorEnd = 15; }, 16, 31},
      {"a text colour", [](pc::DisplayState& s) { s.dac[3] ^= 1; }, 0, 399},
      {"a glyph", [](pc::DisplayState& s) { s.font[65 * 32] ^= 1; }, 0, 399},
  };
  for (const auto& c : changes) {
    auto d = std::make_unique<pc::DisplayState>(*a);
    c.change(*d);
    std::vector<uint64_t> nd(400);
    pc::TextLineNames(*d, nd.data());
    for (int y = 0; y < 400; ++y) {
      const bool changed = y >= c.firstLine && y <= c.lastLine;
      EXPECT_EQ(nd[size_t(y)] != na[size_t(y)], changed) << c.what << ", line " << y;
    }
  }
}

// Front ends skip states that show what they show already; whatever
// SamePicture lets through as equal must compose to the same pixels, and
// what changes the picture must not pass.
TEST(TextComposition, SamePictureOnlyForStatesThatComposeAlike) {
  auto a = std::make_unique<pc::DisplayState>();
  for (size_t i = 0; i < a->textMemory.size(); ++i) a->textMemory[i] = uint8_t(i * 13 + i / 7);
  for (size_t i = 0; i < a->font.size(); ++i) a->font[i] = uint8_t(i * 29);
  for (size_t i = 0; i < a->dac.size(); ++i) a->dac[i] = uint8_t(i % 64);
  a->cursorAddress = 100;
  a->cursorStart = 0;
  a->cursorEnd = 15;
  struct Case {
    const char* what;
    void (*change)(pc::DisplayState&);
    bool same;
  };
  const Case cases[] = {
      {"a frame later", [](pc::DisplayState& s) { s.frame += 1; }, true},
      {"into the next cursor phase", [](pc::DisplayState& s) { s.frame += 8; }, false},
      {"the cursor hidden", [](pc::DisplayState& s) { s.cursorHidden = true; }, false},
      {"a cell's attribute", [](pc::DisplayState& s) { s.textMemory[81] ^= 0x10; }, false},
      {"a DAC entry", [](pc::DisplayState& s) { s.dac[5] ^= 1; }, false},
      {"the row scan", [](pc::DisplayState& s) { s.presetRowScan = 3; }, false},
      {"a glyph", [](pc::DisplayState& s) { s.font[65 * 32 + 3] ^= 0x80; }, false},
      {"mode 13h", [](pc::DisplayState& s) { s.mode = pc::VideoMode::Vga320x200; }, false},
  };
  pc::Frame fa, fb;
  for (const Case& c : cases) {
    auto b = std::make_unique<pc::DisplayState>(*a);
    c.change(*b);
    EXPECT_EQ(pc::SamePicture(*a, *b), c.same) << c.what;
    pc::ComposeFrame(*a, fa);
    pc::ComposeFrame(*b, fb);
    if (c.same) {
      EXPECT_EQ(fa.pixels, fb.pixels) << c.what;
    }
  }
  // With the cursor hidden, only the character blink phase counts.
  a->cursorHidden = true;
  auto b = std::make_unique<pc::DisplayState>(*a);
  b->frame += 8;
  EXPECT_TRUE(pc::SamePicture(*a, *b));
  b->frame += 8;
  EXPECT_FALSE(pc::SamePicture(*a, *b)) << "some cells blink";
  b->blinkEnabled = a->blinkEnabled = false;
  EXPECT_TRUE(pc::SamePicture(*a, *b));
  // No cell on show blinks: the phase changes nothing.
  b->blinkEnabled = a->blinkEnabled = true;
  for (size_t i = 1; i < 27 * 160; i += 2) a->textMemory[i] = b->textMemory[i] &= 0x7F;
  EXPECT_TRUE(pc::SamePicture(*a, *b));
  pc::ComposeFrame(*a, fa);
  pc::ComposeFrame(*b, fb);
  EXPECT_EQ(fa.pixels, fb.pixels);
  a->textMemory[26 * 160 + 1] = b->textMemory[26 * 160 + 1] |= 0x80;  // the row the row scan brings up
  EXPECT_FALSE(pc::SamePicture(*a, *b));
  // Mode 13h: its memory and the DAC.
  a->mode = b->mode = pc::VideoMode::Vga320x200;
  EXPECT_TRUE(pc::SamePicture(*a, *b));
  b->vgaMemory[63999] = 1;
  EXPECT_FALSE(pc::SamePicture(*a, *b));
}

}  // namespace
