// Pictures inside the data files: decoded straight into mode-13h memory in
// 32 KB chunks, against giflib's reading; the chunk joins, what follows the
// picture, the palette, the line wipe.
#include "pictures/datapicture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "pc/services/bios.h"
#include "pc/services/crt.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/memory.h"
#include "pc/services/ports.h"
#include "pc/services/program.h"
#include "support/gif_samples.h"

namespace {

namespace fs = std::filesystem;
using gifsamples::Bytes;
using Reader = qb::DataPictureReader;

// What the decoder writes for giflib's pixels: one after another from offset
// 0, wrapping at 64 KB; the rest of the cleared mode stays 0.
Bytes InVideoMemory(const Bytes& pixels) {
  Bytes m(pc::kVgaMemoryBytes, 0);
  for (size_t i = 0; i < pixels.size(); ++i) m[i & 0xFFFF] = pixels[i];
  return m;
}

std::string FirstDifference(const Bytes& got, const Bytes& want) {
  if (got.size() != want.size()) return "sizes differ";
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "first difference at offset " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " +
             std::to_string(want[i]);
  return "";
}

std::string Junk(size_t n, uint32_t seed) {
  gifsamples::Random r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(r.Next());
  return s;
}

class DataPictureTest : public ::testing::Test {
 public:
  struct Shown {
    Bytes memory;
    pc::Dac dac{};
    pc::VideoMode mode{};
  };

 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qb-datapic-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Boot();
    pc::dos::SetIssueDirectory(dir_);
  }
  void TearDown() override {
    pc::dos::SetIssueDirectory(".");
    fs::remove_all(dir_);
    pc::PowerOff();
  }
  void Boot() {
    pc::Boot().consoleTap = [this](uint8_t c) { printed_ += char(c); };
  }

  // A module file with the picture at offset, the rest of the module behind.
  void PutInside(const std::string& name, int32_t offset, const std::string& gif, size_t after = 5000) {
    std::ofstream(dir_ / name, std::ios::binary) << Junk(size_t(offset), 1) + gif + Junk(after, 2);
  }

  Shown Show(const std::string& name, int32_t offset) {
    qb::ShowDataFilePicture(name, offset);
    return Capture();
  }
  Shown Capture() {
    const pc::Machine& m = pc::PC();
    return {Bytes(m.vga.vgaMemory.begin(), m.vga.vgaMemory.end()), m.vga.dac, m.vga.mode};
  }
  Shown ShowGif(const std::string& gif, size_t after = 5000) {
    PutInside("qb-04.003", qb::kOpeningPictureOffset, gif, after);
    return Show(qb::kOpeningPictureFile, qb::kOpeningPictureOffset);
  }

  fs::path dir_;
  std::string printed_;
};

void ExpectPicture(const DataPictureTest::Shown& s, const gifsamples::Decoded& want) {
  EXPECT_EQ(s.mode, pc::VideoMode::Vga320x200);
  EXPECT_EQ(FirstDifference(s.memory, InVideoMemory(want.pixels)), "");
  for (size_t i = 0; i < want.colours.size(); ++i) ASSERT_EQ(s.dac[i], want.colours[i] >> 2) << "DAC byte " << i;
}

std::string ByGiflib(int w, int h, int colours, Bytes pixels) {
  gifsamples::Frame f;
  f.width = w;
  f.height = h;
  f.pixels = std::move(pixels);
  return gifsamples::EncodeWithGiflib(w, h, gifsamples::Palette(colours, 3), f);
}

gifsamples::LzwOptions Lzw(int minCodeSize, bool clearWhenFull, int clearEvery = 0, int clearRepeat = 1,
                           std::vector<int> blocks = {255}) {
  gifsamples::LzwOptions o;
  o.minCodeSize = minCodeSize;
  o.clearWhenFull = clearWhenFull;
  o.clearEvery = clearEvery;
  o.clearRepeat = clearRepeat;
  o.blockLengths = std::move(blocks);
  return o;
}

std::string ByHand(int bits, Bytes pixels, const gifsamples::LzwOptions& o, int height = 200) {
  return gifsamples::HandMade(320, height, bits, pixels, o, gifsamples::Palette(1 << bits, 4));
}

std::vector<int> EveryLength() {
  std::vector<int> v;
  for (int n = 1; n <= 255; ++n) v.push_back(n);
  return v;
}

TEST_F(DataPictureTest, DecodesWhatGiflibReads) {
  using gifsamples::Noise;
  using gifsamples::Photo;
  const struct {
    const char* name;
    std::function<std::string()> make;
  } cases[] = {
      {"code size 2 (two colours)", [] { return ByGiflib(320, 57, 2, Noise(320, 57, 2, 1)); }},
      {"code size 2 (four colours)", [] { return ByGiflib(320, 57, 4, Noise(320, 57, 4, 2)); }},
      {"code size 3", [] { return ByGiflib(320, 57, 8, Noise(320, 57, 8, 3)); }},
      {"code size 4", [] { return ByGiflib(320, 99, 16, Noise(320, 99, 16, 4)); }},
      {"code size 5", [] { return ByGiflib(320, 99, 32, Noise(320, 99, 32, 5)); }},
      {"code size 6", [] { return ByGiflib(320, 200, 64, Noise(320, 200, 64, 6)); }},
      {"code size 7", [] { return ByGiflib(320, 200, 128, Noise(320, 200, 128, 7)); }},
      {"code size 8, several chunks", [] { return ByGiflib(320, 200, 256, Noise(320, 200, 256, 8)); }},
      {"photo", [] { return ByGiflib(320, 200, 256, Photo(320, 200, 256, 9)); }},
      {"flat art", [] { return ByGiflib(320, 200, 16, gifsamples::FlatArt(320, 200, 16)); }},
      {"one row", [] { return ByGiflib(320, 1, 16, Noise(320, 1, 16, 10)); }},
      {"more than 64 KB of pixels wrap", [] { return ByGiflib(640, 480, 256, Photo(640, 480, 256, 11)); }},
      {"table full, 12-bit codes without a clear code",
       [] { return ByHand(8, Noise(320, 200, 256, 12), Lzw(8, false)); }},
      {"table full at code size 2", [] { return ByHand(2, Noise(320, 200, 4, 13), Lzw(2, false)); }},
      {"a clear code after every code", [] { return ByHand(4, Noise(320, 50, 16, 14), Lzw(4, true, 1), 50); }},
      {"clear codes mid-image, two in a row",
       [] { return ByHand(8, Photo(320, 200, 256, 15), Lzw(8, true, 777, 2)); }},
      {"sub-blocks of every length",
       [] { return ByHand(8, Noise(320, 200, 256, 16), Lzw(8, true, 0, 1, EveryLength())); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string gif = c.make();
    gifsamples::Decoded want;
    ASSERT_TRUE(gifsamples::DecodeWithGiflib(gif, want));
    ExpectPicture(ShowGif(gif), want);
  }
}

// Where a chunk's end falls in the picture's data.
struct Cut {
  int carry;  // payload bytes of the cut sub-block left for the next chunk
  int kept;   // bytes of a code that runs over the chunk's end (0: none does)
};

std::vector<Cut> ChunkCuts(size_t dataStart, const gifsamples::LzwData& lzw) {
  std::vector<Cut> cuts;
  const std::string& blocks = lzw.subBlocks;
  for (size_t end = Reader::kChunkBytes; end < dataStart + blocks.size(); end += Reader::kChunkBytes) {
    const size_t q = end - dataStart;
    size_t at = 0, payload = 0;
    Cut cut{0, 0};
    for (;;) {
      const size_t len = uint8_t(blocks[at]);
      if (q <= at) break;
      if (q <= at + 1 + len) {
        cut.carry = int(at + 1 + len - q);
        payload += q - at - 1;
        break;
      }
      payload += len;
      at += 1 + len;
    }
    const auto& starts = lzw.codeStarts;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
      if (starts[i] < payload * 8 && starts[i + 1] > payload * 8) cut.kept = int(payload - starts[i] / 8);
    cuts.push_back(cut);
  }
  return cuts;
}

TEST_F(DataPictureTest, ChunkEndsLeaveNoSeam) {
  // The colour table's size and the sub-block lengths move the chunk ends
  // through the data: into sub-blocks, onto length bytes, into codes.
  const Bytes pixels = gifsamples::Noise(320, 200, 256, 20);
  const std::vector<std::vector<int>> blockings = {{255}, {254}, {200}, {7, 255, 100}, {1, 2, 3}};
  std::set<std::pair<bool, int>> seen;  // (sub-block cut, bytes of the code kept)
  for (int bits = 0; bits < 8; ++bits)
    for (const auto& blocks : blockings) {
      SCOPED_TRACE("table bits " + std::to_string(bits) + ", first block " + std::to_string(blocks[0]));
      gifsamples::LzwOptions o = Lzw(8, true, 0, 1, blocks);
      const gifsamples::LzwData lzw = gifsamples::EncodeLzw(pixels, o);
      gifsamples::Layout l;
      l.screenFlags = uint8_t(0x80 | bits);
      l.globalColours = gifsamples::Palette(2 << bits, 5);
      l.subBlocks = lzw.subBlocks;
      const std::string gif = gifsamples::Assemble(l);
      for (const Cut& c : ChunkCuts(13 + l.globalColours.size() + 10 + 1, lzw)) seen.insert({c.carry > 0, c.kept});
      gifsamples::Decoded want;
      ASSERT_TRUE(gifsamples::DecodeWithGiflib(gif, want));
      ASSERT_EQ(want.pixels, pixels);
      ExpectPicture(ShowGif(gif), want);
    }
  for (bool cutBlock : {false, true})
    for (int kept : {0, 1, 2}) EXPECT_TRUE(seen.count({cutBlock, kept})) << cutBlock << " " << kept;
}

TEST_F(DataPictureTest, WhatFollowsTheEndCodeIsNeverRead) {
  const std::string gif = ByGiflib(320, 100, 16, gifsamples::Photo(320, 100, 16, 21));
  gifsamples::Decoded want;
  ASSERT_TRUE(gifsamples::DecodeWithGiflib(gif, want));
  // Without its trailer: the module's bytes follow right behind the
  // terminator, in the same chunk; among them another image.
  const std::string body = gif.substr(0, gif.size() - 1);
  const std::string followers[] = {Junk(20000, 7), ",\x00\x00\x00\x00\x40\x01\xC8\x00\x00\x08" + Junk(20000, 8),
                                   std::string(20000, '\xFF'), ""};
  for (const std::string& after : followers) {
    SCOPED_TRACE(after.size());
    ExpectPicture(ShowGif(body + after, 0), want);
  }
}

TEST_F(DataPictureTest, ColourTableAlwaysTaken) {
  // Bits 0-2 = 7 load 256 entries whether the presence bit is set or not.
  for (uint8_t flags : {uint8_t(0x07), uint8_t(0x87)}) {
    SCOPED_TRACE(int(flags));
    gifsamples::Layout l;
    l.screenFlags = flags;
    l.globalColours = gifsamples::Palette(256, 6);
    l.globalColours[0] = 255;
    l.globalColours[767] = 3;
    const Bytes pixels = gifsamples::Noise(320, 200, 256, 22);
    l.subBlocks = gifsamples::EncodeLzw(pixels, Lzw(8, true)).subBlocks;
    const Shown s = ShowGif(gifsamples::Assemble(l));
    for (size_t i = 0; i < 768; ++i) ASSERT_EQ(s.dac[i], l.globalColours[i] >> 2) << i;
    EXPECT_EQ(FirstDifference(s.memory, InVideoMemory(pixels)), "");
  }
}

TEST_F(DataPictureTest, AnExtensionFirstDrawsNothing) {
  gifsamples::Layout l;
  l.screenFlags = 0x83;
  l.globalColours = gifsamples::Palette(16, 7);
  l.beforeImage = std::string("!\xF9\x04\x00\x0A\x00\x00\x00", 8);
  l.subBlocks = gifsamples::EncodeLzw(gifsamples::Noise(320, 200, 16, 23), Lzw(4, true)).subBlocks;
  const Shown s = ShowGif(gifsamples::Assemble(l));
  EXPECT_EQ(s.mode, pc::VideoMode::Vga320x200);
  EXPECT_EQ(FirstDifference(s.memory, Bytes(pc::kVgaMemoryBytes, 0)), "");
  for (size_t i = 0; i < 48; ++i) ASSERT_EQ(s.dac[i], l.globalColours[i] >> 2) << i;
}

TEST_F(DataPictureTest, OpeningThenSecretEqualsSecretAlone) {
  PutInside("qb-04.003", qb::kOpeningPictureOffset, ByGiflib(320, 200, 256, gifsamples::Noise(320, 200, 256, 24)));
  PutInside("QB-04.001", qb::kSecretPictureOffset, ByGiflib(320, 120, 16, gifsamples::FlatArt(320, 120, 16)));
  Show(qb::kOpeningPictureFile, qb::kOpeningPictureOffset);
  const Shown both = Show(qb::kSecretPictureFile, qb::kSecretPictureOffset);
  Boot();
  const Shown alone = Show(qb::kSecretPictureFile, qb::kSecretPictureOffset);
  EXPECT_EQ(FirstDifference(both.memory, alone.memory), "");
  EXPECT_EQ(both.dac, alone.dac);
  EXPECT_EQ(pc::dos::MemAvail(), pc::PC().dos.heapCapacity) << "both buffers released";
}

TEST_F(DataPictureTest, OpenErrorEndsTheProgram) {
  PutInside("qb-04.003", 100, ByGiflib(320, 10, 4, gifsamples::Noise(320, 10, 4, 25)));
  struct Case {
    const char* name;
    int32_t offset;
  } cases[] = {{"nothere.dat", 0}, {"qb-04.003", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printed_.clear();
    try {
      qb::ShowDataFilePicture(c.name, c.offset);
      ADD_FAILURE() << "returned";
    } catch (const pc::ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    EXPECT_EQ(printed_, "Open error\r\n");
  }
}

TEST_F(DataPictureTest, CutOrCorruptDataEnds) {
  const Bytes pixels = gifsamples::Noise(320, 200, 255, 26, 1);  // no pixel is 0
  const std::string gif = ByGiflib(320, 200, 256, pixels);
  const Bytes full = InVideoMemory(pixels);
  // A file that ends early: what was decoded stays, a prefix of the picture.
  size_t lastDrawn = 0;
  for (size_t cut = 0; cut <= gif.size(); cut += gif.size() / 17) {
    SCOPED_TRACE(cut);
    std::ofstream(dir_ / "cut.dat", std::ios::binary) << gif.substr(0, cut);
    const Shown s = Show("cut.dat", 0);
    size_t drawn = 0;
    while (drawn < pixels.size() && s.memory[drawn] != 0) ++drawn;
    EXPECT_TRUE(std::equal(s.memory.begin(), s.memory.begin() + long(drawn), full.begin()));
    EXPECT_EQ(FirstDifference(Bytes(s.memory.begin() + long(drawn), s.memory.end()),
                              Bytes(s.memory.size() - drawn, 0)), "");
    EXPECT_GE(drawn, lastDrawn);
    lastDrawn = drawn;
  }
  EXPECT_GT(lastDrawn, 60000u);

  gifsamples::Random r(5);
  for (int round = 0; round < 40; ++round) {
    std::string bad = gif;
    for (int flips = 0; flips < 1 + round % 5; ++flips) bad[size_t(r.Below(int(bad.size())))] = char(r.Next());
    ShowGif(bad);
  }
  for (int size : {0, 1, 11, 12, 255}) {  // 12 and more: nothing is decoded
    std::string odd = gif;
    odd[13 + 768 + 10] = char(size);
    const Shown s = ShowGif(odd);
    if (size >= 12) {
      EXPECT_EQ(FirstDifference(s.memory, Bytes(pc::kVgaMemoryBytes, 0)), "");
    }
  }
}

// A file that ends inside its header reads as zeros from there, whatever
// the chunk's memory held before (here a file of 0xFF bytes): the colours
// past the end are black, and no pixel is drawn.
TEST_F(DataPictureTest, HeaderCutShortReadsAsZeros) {
  const std::string gif = ByGiflib(320, 20, 256, gifsamples::Noise(320, 20, 255, 27, 1));
  std::ofstream(dir_ / "ff.dat", std::ios::binary) << std::string(Reader::kChunkBytes + 100, '\xFF');
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < 770; cut += 11) cuts.push_back(cut);
  for (size_t cut = 770; cut <= 13 + 768 + 1 + 9 + 1; ++cut) cuts.push_back(cut);  // up to the code size
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::ofstream(dir_ / "cut.dat", std::ios::binary) << gif.substr(0, cut);
    Show("ff.dat", 0);
    const Shown s = Show("cut.dat", 0);
    const auto byte = [&](size_t i) { return i < cut ? uint8_t(gif[i]) : uint8_t(0); };
    const size_t components = 3u << ((byte(10) & 7) + 1);
    for (size_t i = 0; i < components; ++i) ASSERT_EQ(s.dac[i], byte(13 + i) >> 2) << "DAC byte " << i;
    EXPECT_EQ(FirstDifference(s.memory, Bytes(pc::kVgaMemoryBytes, 0)), "");
  }
}

TEST_F(DataPictureTest, CircularTableStopsTheDecode) {
  // Code 7 before it exists, then an entry for 7 whose prefix is 7 itself.
  gifsamples::Layout l;
  l.screenFlags = 0x81;
  l.globalColours = gifsamples::Palette(4, 1);
  l.minCodeSize = 2;
  l.subBlocks = gifsamples::PackCodes({{4, 3}, {0, 3}, {7, 3}, {1, 3}, {7, 4}, {2, 4}, {5, 4}});
  const Shown s = ShowGif(gifsamples::Assemble(l));
  // 0, then 0 0 for code 7, then 1; the string of the circular 7 never lands.
  EXPECT_EQ(s.memory[3], 1);
  EXPECT_EQ(FirstDifference(Bytes(s.memory.begin() + 4, s.memory.end()), Bytes(s.memory.size() - 4, 0)), "");
}

// The line wipe, watched from a 1 kHz timer interrupt: the rows in the order
// they are filled.
std::vector<int>* g_rowsFilled = nullptr;

void NoteFilledRows() {
  const uint8_t* v = pc::VgaMemoryPointer();
  for (int row = 0; row < 200; ++row)
    if (v[row * 320] == 1 && v[row * 320 + 319] == 1 &&
        std::find(g_rowsFilled->begin(), g_rowsFilled->end(), row) == g_rowsFilled->end())
      g_rowsFilled->push_back(row);
}

TEST_F(DataPictureTest, LineWipeEvenRowsDownThenOddRowsUp) {
  pc::bios::SetVideoMode(0x13);
  std::vector<int> order;
  g_rowsFilled = &order;
  pc::dos::SetIntVec(8, [] {
    NoteFilledRows();
    pc::Out(0x20, 0x20);
  });
  const uint16_t divisor = 1193;
  pc::Out(0x43, 0x36);
  pc::Out(0x40, uint8_t(divisor));
  pc::Out(0x40, uint8_t(divisor >> 8));
  const pc::Nanos start = pc::PC().Now();
  qb::LineWipe();
  EXPECT_EQ(pc::PC().Now() - start, 2 * pc::kSecond);
  NoteFilledRows();
  g_rowsFilled = nullptr;

  std::vector<int> want;
  for (int row = 0; row < 200; row += 2) want.push_back(row);
  for (int row = 199; row >= 1; row -= 2) want.push_back(row);
  EXPECT_EQ(order, want);
  const Shown s = Capture();
  EXPECT_EQ(std::count(s.memory.begin(), s.memory.begin() + 64000, 1), 64000);
  EXPECT_EQ(std::count(s.memory.begin() + 64000, s.memory.end(), 0), 65536 - 64000);
}

TEST_F(DataPictureTest, PlotPixelDoesNotClip) {
  pc::bios::SetVideoMode(0x13);
  const struct {
    uint16_t x, y;
    size_t offset;
  } cases[] = {{0, 0, 0}, {319, 199, 63999}, {320, 0, 320}, {0, 205, 65600 - 65536}, {65535, 1, 319}};
  for (const auto& c : cases) {
    qb::PlotPixel(c.x, c.y, 9);
    EXPECT_EQ(pc::VgaMemoryPointer()[c.offset], 9) << c.x << "," << c.y;
    pc::VgaMemoryPointer()[c.offset] = 0;
  }
}

}  // namespace
