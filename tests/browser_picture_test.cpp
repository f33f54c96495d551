#include "host/browser/browser_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "pc/devices/vga.h"

namespace host {
namespace {

// What the picture must be: the composed frame as R, G, B, 255 bytes.
std::vector<uint8_t> Expected(const pc::DisplayState& s) {
  pc::Frame f;
  pc::ComposeFrame(s, f);
  std::vector<uint8_t> rgba;
  for (const uint32_t p : f.pixels) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
  return rgba;
}

// A picture made after others, from the lines they left, is the one made
// from nothing: a scroll by pixels and by rows, both ways, a changed row, the
// cursor and the blink, a colour, a glyph, a graphics mode and back.
TEST(BrowserPicture, LinesKeptFromTheLastPictureGiveThePictureComposedAnew) {
  auto s = std::make_unique<pc::DisplayState>();
  for (size_t i = 0; i < s->textMemory.size(); ++i) s->textMemory[i] = uint8_t(i % 2 ? (i * 7) & 0x7F : i * 13 + i / 160);
  for (size_t i = 0; i < s->font.size(); ++i) s->font[i] = uint8_t(i * 29 + i / 32);
  s->dac = pc::Vga::DefaultPalette();
  s->cursorAddress = 80 * 3 + 5;
  s->cursorStart = 0;
  s->cursorEnd = 15;
  const struct {
    const char* what;
    void (*change)(pc::DisplayState&);
  } steps[] = {
      {"the first", [](pc::DisplayState&) {}},
      {"a pixel down", [](pc::DisplayState& t) { t.presetRowScan = 1; }},
      {"to the next row", [](pc::DisplayState& t) { t.presetRowScan = 0; t.startAddress = 80; }},
      {"half a page down", [](pc::DisplayState& t) { t.startAddress = 80 * 13; t.presetRowScan = 7; }},
      {"back up", [](pc::DisplayState& t) { t.startAddress = 80 * 2; t.presetRowScan = 15; }},
      {"a row changed", [](pc::DisplayState& t) { t.textMemory[(10 * 80 + 4) * 2] ^= 0x55; }},
      {"the cursor's blink", [](pc::DisplayState& t) { t.frame = 8; }},
      {"blinking cells", [](pc::DisplayState& t) { t.textMemory[(12 * 80 + 3) * 2 + 1] |= 0x80; t.frame = 16; }},
      {"a text colour", [](pc::DisplayState& t) { t.dac[7 * 3] ^= 5; }},
      {"a glyph", [](pc::DisplayState& t) { t.font[size_t(t.textMemory[(5 * 80) * 2]) * 32 + 3] ^= 0xFF; }},
      {"past the end of text memory", [](pc::DisplayState& t) { t.startAddress = 80 * 200; }},
      {"the 640x480 surface", [](pc::DisplayState& t) {
         t.mode = pc::VideoMode::Svga640x480;
         t.surface.assign(640 * 480, 0);
         for (size_t i = 0; i < t.surface.size(); ++i) t.surface[i] = uint8_t(i / 7);
       }},
      {"text again", [](pc::DisplayState& t) { t.mode = pc::VideoMode::Text80x25; t.startAddress = 80; }},
      {"mode 13h", [](pc::DisplayState& t) {
         t.mode = pc::VideoMode::Vga320x200;
         for (size_t i = 0; i < 320 * 200; ++i) t.vgaMemory[i] = uint8_t(i * 3);
       }},
  };
  BrowserPicture picture;
  for (const auto& step : steps) {
    step.change(*s);
    picture.Make(*s);
    const std::vector<uint8_t> want = Expected(*s);
    pc::Frame f;
    pc::ComposeFrame(*s, f);
    ASSERT_EQ(picture.Width(), f.width) << step.what;
    ASSERT_EQ(picture.Height(), f.height) << step.what;
    EXPECT_EQ(std::memcmp(picture.Rgba(), want.data(), want.size()), 0) << step.what;
  }
}

}  // namespace
}  // namespace host
