// The built-in character set: a few glyphs whose exact shape shows the code
// page mapping is right, and properties every glyph must have.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include "pc/devices/builtin_font.h"

namespace {

using Rows = std::array<uint8_t, 16>;

Rows GlyphOf(int code) {
  Rows rows;
  for (int r = 0; r < 16; ++r) rows[size_t(r)] = pc::kBuiltinFont8x16[code * 16 + r];
  return rows;
}

TEST(BuiltinFont, KnownGlyphsSitAtTheirCodes) {
  struct Case {
    int code;
    Rows rows;
  };
  const Case cases[] = {
      {0x41,  // A
       {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
      {0x20, {}},  // space
      {0x00, {}},
      {0xFF, {}},  // no-break space
      {0xB3,  // │
       {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18}},
      {0xC4,  // ─, edge to edge
       {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xCD,  // ═, two lines (fonts often fall back to ─ here)
       {0, 0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
      {0xDB,  // █
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xDC,  // ▄
       {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0xDD,  // ▌
       {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
      {0x01,  // ☺
       {0x00, 0x00, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xA5, 0x99, 0x81, 0x81, 0x7E, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphOf(c.code), c.rows) << "code 0x" << std::hex << c.code;

  // Ç is C with a cedilla below.
  const Rows cedilla = GlyphOf(0x80), c = GlyphOf(0x43);
  EXPECT_NE(cedilla, c);
  for (int r = 0; r < 12; ++r) EXPECT_EQ(cedilla[size_t(r)], c[size_t(r)]) << "row " << r;
}

TEST(BuiltinFont, GlyphsAreDistinctAndBoxPiecesJoinOnTheRight) {
  // Apart from the three blanks, no two codes share a glyph: a look-alike
  // fallback (═ drawn as ─, ▲ as ↑) would.
  std::set<Rows> seen;
  for (int code = 0; code < 256; ++code) {
    if (code == 0x00 || code == 0x20 || code == 0xFF) continue;
    EXPECT_NE(GlyphOf(code), Rows{}) << "code 0x" << std::hex << code << " is blank";
    EXPECT_TRUE(seen.insert(GlyphOf(code)).second) << "code 0x" << std::hex << code;
  }

  // The ninth column repeats column 8 for 0xC0-0xDF, so the pieces that join
  // their right neighbour must reach column 8; ┘ and ▌ must not.
  for (int code = 0xC0; code <= 0xDF; ++code) {
    bool reaches = false;
    for (uint8_t row : GlyphOf(code)) reaches |= (row & 1) != 0;
    EXPECT_EQ(reaches, code != 0xD9 && code != 0xDD) << "code 0x" << std::hex << code;
  }
}

}  // namespace
