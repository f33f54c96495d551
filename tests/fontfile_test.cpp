// The issue's font file as the build makes it: six 8x14 sets where the loader
// reads them, each its own style, with box pieces that still join up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/devices/builtin_font.h"
#include "viewer/fonts.h"

namespace {

constexpr int kSets = 6;
constexpr int kRows = 14;
constexpr int kSetBytes = 256 * kRows;

using Glyph = std::array<uint8_t, kRows>;

class FontFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path path = std::filesystem::path(QB_ISSUE_DIR) / qb::kFontFile;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is not built";
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  Glyph Of(int set, int code) const {
    Glyph g{};
    for (int r = 0; r < kRows; ++r) g[size_t(r)] = bytes_[size_t(qb::FontOffset(uint16_t(set)) + code * kRows + r)];
    return g;
  }

  static Glyph Builtin(int code) {
    Glyph g{};
    for (int r = 0; r < kRows; ++r) g[size_t(r)] = pc::kBuiltinFont8x16[code * 16 + r];
    return g;
  }

  std::vector<uint8_t> bytes_;
};

TEST_F(FontFile, SetsLieWhereTheLoaderReadsThemWithZeroGapsBetween) {
  ASSERT_GE(bytes_.size(), size_t(qb::FontOffset(5) + kSetBytes));  // 22080
  EXPECT_EQ(qb::FontOffset(1), qb::FontOffset(0) + kSetBytes);  // set 0 has no gap after it
  for (int set = 1; set <= 4; ++set) {
    const int gapEnd = qb::FontOffset(uint16_t(set + 1));
    EXPECT_EQ(gapEnd - qb::FontOffset(uint16_t(set)), kSetBytes + 144) << "set " << set;
    for (int at = qb::FontOffset(uint16_t(set)) + kSetBytes; at < gapEnd; ++at)
      ASSERT_EQ(bytes_[size_t(at)], 0) << "byte " << at << " after set " << set;
  }
  // Every set is a full one: its space and no-break space are blank, its
  // letters are not.
  for (int set = 0; set < kSets; ++set) {
    EXPECT_EQ(Of(set, ' '), Glyph{}) << "set " << set;
    for (int code : {int('A'), int('Z'), int('a'), int('z'), int('0'), int('9'), int('?'), 0x82 /* é */, 0xDB /* █ */})
      EXPECT_NE(Of(set, code), Glyph{}) << "set " << set << " code " << code;
  }
}

TEST_F(FontFile, EverySetDrawsItsOwnLetters) {
  ASSERT_GE(bytes_.size(), size_t(qb::FontOffset(5) + kSetBytes));
  auto differing = [&](auto&& other) {
    int n = 0;
    for (int c = 'A'; c <= 'Z'; ++c) n += other(c) ? 1 : 0;
    for (int c = 'a'; c <= 'z'; ++c) n += other(c) ? 1 : 0;
    return n;
  };
  constexpr int kMost = 40;  // of the 52 letters
  for (int set = 0; set < kSets; ++set) {
    EXPECT_GE(differing([&](int c) { return Of(set, c) != Builtin(c); }), kMost) << "set " << set << " vs built-in";
    for (int other = set + 1; other < kSets; ++other)
      EXPECT_GE(differing([&](int c) { return Of(set, c) != Of(other, c); }), kMost)
          << "set " << set << " vs set " << other;
  }
}

TEST_F(FontFile, BoxPiecesReachTheBuiltinLinesBelow) {
  ASSERT_GE(bytes_.size(), size_t(qb::FontOffset(5) + kSetBytes));
  // Only the top 14 scan lines are loaded; the built-in lines 14 and 15 stay
  // under them, so a vertical line must reach line 13 where the built-in one
  // does, or frames show a gap on every row.
  for (int set = 0; set < kSets; ++set) {
    for (int code : {0xB3 /* │ */, 0xBA /* ║ */, 0xC5 /* ┼ */, 0xCE /* ╬ */}) {
      ASSERT_NE(Builtin(code)[13], 0);
      EXPECT_EQ(Of(set, code)[13], Builtin(code)[13]) << "set " << set << " code 0x" << std::hex << code;
      EXPECT_EQ(Of(set, code)[0], Builtin(code)[0]) << "set " << set << " code 0x" << std::hex << code;
    }
    // Shades, blocks and the rest of the frame pieces keep their shapes, so
    // backdrops and frames join with themselves and across rows.
    for (int code = 0xB0; code <= 0xDF; ++code)
      EXPECT_EQ(Of(set, code), Builtin(code)) << "set " << set << " code 0x" << std::hex << code;
  }
}

}  // namespace
