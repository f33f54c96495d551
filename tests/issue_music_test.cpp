// The issue's music modules as the build ships them: the RIFF form both our
// loader and libopenmpt read alike, the limits of the DOS heap and of the
// pictures that follow two of them, a load through our loader, a piece of
// two to four minutes with a breakdown well below its full sections, that
// builds to its last sections; and the score compiler's errors, each naming
// file and line.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

struct Shipped {
  const char* file;
  uint32_t pictureOffset;  // 0: the module is the whole file
};

class IssueMusicTest : public ::testing::TestWithParam<Shipped> {
 protected:
  void TearDown() override {
    qb::SoundKit::Shutdown();
    pc::dos::SetIssueDirectory(".");
    pc::PowerOff();
  }
};

TEST_P(IssueMusicTest, ModuleIsAValidFullLengthPieceThatLoads) {
  const Shipped shipped = GetParam();
  const fs::path path = fs::path(QB_ISSUE_DIR) / shipped.file;
  ASSERT_TRUE(fs::exists(path)) << path;
  const std::string file = ReadAll(path);
  ASSERT_GE(file.size(), 12u) << path;
  ASSERT_EQ(file.substr(0, 4), "RIFF");
  ASSERT_EQ(file.substr(8, 4), "DSMF");
  const uint32_t formEnd = 8 + Le32(file, 4);
  ASSERT_GT(formEnd, 212u) << shipped.file << " holds no module";
  ASSERT_LE(formEnd, file.size());
  if (shipped.pictureOffset) {
    EXPECT_LE(formEnd, shipped.pictureOffset) << "the form runs into the picture";
  }
  EXPECT_LE(formEnd, 120000u) << "the module must leave room in the DOS heap";

  // SONG first and 192 bytes, then chunks back to back to the form's end.
  ASSERT_EQ(file.substr(12, 4), "SONG");
  ASSERT_EQ(Le32(file, 16), 192u);
  const std::string song = file.substr(20, 192);
  // The four voices SetVoices allows the music: a channel past them is never
  // heard.
  EXPECT_EQ(Le16(song, 42), 4) << "channels";
  EXPECT_TRUE(uint8_t(song[45]) == 0x80 || (uint8_t(song[45]) >= 1 && uint8_t(song[45]) < 0x80)) << "master volume";
  size_t at = 212, instruments = 0, patterns = 0;
  while (at < formEnd) {
    ASSERT_LE(at + 8, formEnd);
    const std::string id = file.substr(at, 4);
    const uint32_t size = Le32(file, at + 4);
    ASSERT_LE(at + 8 + size, formEnd) << id << " at " << at;
    if (id == "INST") {
      SCOPED_TRACE("instrument " + std::to_string(++instruments));
      const std::string h = file.substr(at + 8, 64);
      const uint32_t length = Le32(h, 16);
      const uint16_t flags = Le16(h, 13);
      EXPECT_LE(length, 65535u);
      EXPECT_EQ(size, 64 + length);
      EXPECT_EQ(Le16(h, 34), 0) << "read as the rate's high half by libopenmpt";
      EXPECT_EQ(flags & 0x44, 0) << "bits 2 and 6 mean different things to our loader and to libopenmpt";
      if (flags & 1) {
        EXPECT_LT(Le32(h, 20), Le32(h, 24));
        EXPECT_LE(Le32(h, 24), length);
      }
    } else {
      EXPECT_EQ(id, "PATT");
      ++patterns;
    }
    at += 8 + size;
  }
  EXPECT_EQ(at, formEnd);
  EXPECT_EQ(Le16(song, 38), instruments);
  EXPECT_EQ(Le16(song, 40), patterns);

  pc::Boot();
  qb::SoundKit::Shutdown();
  qb::TimerService::Remove();
  pc::dos::SetIssueDirectory(QB_ISSUE_DIR);
  ASSERT_EQ(qb::SoundKit::Initialise({4, 0, 0x220, 7, 1, 44100}), 0);
  qb::soundError = 0;
  qb::ModuleRecord* module = qb::LoadModule(shipped.file, 0);
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(qb::soundError, 0);
  qb::FreeModule(module);

  std::ostringstream log;
  openmpt::module player(file.data(), formEnd, log);
  EXPECT_GE(player.get_duration_seconds(), 150.0);
  EXPECT_LE(player.get_duration_seconds(), 240.0);

  // One pass as libopenmpt plays it: no clipped sample, no stretch of half a
  // second below -60 dBFS (a gap in the music), and the sections differ: the
  // quietest order entry after the first (the breakdown) lies at least 6 dB
  // below the full sections (the power mean of the loudest half of them).
  constexpr int kRate = 44100;
  constexpr size_t kBlock = kRate / 20;
  std::vector<float> left(kBlock), right(kBlock);
  size_t clipped = 0, quietBlocks = 0, longestQuiet = 0, blocks = 0;
  std::vector<double> orderPower(size_t(player.get_num_orders()), 0.0);
  std::vector<size_t> orderSamples(orderPower.size(), 0);
  for (size_t n; (n = player.read(kRate, kBlock, left.data(), right.data())) > 0; ++blocks) {
    const int order = player.get_current_order();
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
      clipped += std::fabs(left[i]) >= 1.0f || std::fabs(right[i]) >= 1.0f;
      sum += double(left[i]) * left[i] + double(right[i]) * right[i];
    }
    if (order >= 0 && size_t(order) < orderPower.size()) {
      orderPower[size_t(order)] += sum;
      orderSamples[size_t(order)] += 2 * n;
    }
    const bool quiet = std::sqrt(sum / double(2 * n)) < 0.001;  // -60 dBFS
    quietBlocks = quiet ? quietBlocks + 1 : 0;
    longestQuiet = std::max(longestQuiet, quietBlocks);
  }
  EXPECT_GE(blocks, 150u * 20u);
  EXPECT_EQ(clipped, 0u);
  EXPECT_LT(longestQuiet, 10u) << "a gap of " << longestQuiet * 50 << " ms";
  std::vector<double> level;
  for (size_t o = 0; o < orderPower.size(); ++o)
    if (orderSamples[o]) level.push_back(orderPower[o] / double(orderSamples[o]));
  ASSERT_GE(level.size(), 3u);
  std::vector<double> loudest = level;
  std::sort(loudest.rbegin(), loudest.rend());
  loudest.resize((loudest.size() + 1) / 2);
  double full = 0;
  for (double l : loudest) full += l;
  full /= double(loudest.size());
  const double breakdown = *std::min_element(level.begin() + 1, level.end());
  EXPECT_GE(10 * std::log10(full / breakdown), 6.0) << "the breakdown against the full sections, in dB";
  // And the piece builds: every module opens with two intro patterns, and
  // its first section after them comes in held back, at least 3 dB under
  // the loudest section of its last third.
  ASSERT_GE(level.size(), 6u);
  const double last = *std::max_element(level.end() - std::ptrdiff_t(level.size() / 3), level.end());
  EXPECT_GE(10 * std::log10(last / level[2]), 3.0) << "the last sections against the first after the intro, in dB";
}

INSTANTIATE_TEST_SUITE_P(Shipped, IssueMusicTest,
                         ::testing::Values(Shipped{"qb-04.006", 0}, Shipped{"qb-04.005", 0},
                                           Shipped{"qb-04.003", 266613}, Shipped{"qb-04.001", 133343}),
                         [](const auto& p) { return "qb04_" + std::string(p.param.file).substr(6); });

// The compiler run as the build runs it, on scores written here.
class MusicBuildTest : public ::testing::Test {
 protected:
  // Exit status and what the tool printed.
  int Compile(const std::string& score, std::string& output) {
    dir_.Put("t.score", score);
    return Run("score '" + (dir_ / "t.score").string() + "' '" + (dir_ / "t.dsm").string() + "'", output);
  }
  int Run(const std::string& arguments, std::string& output) {
    const fs::path tool = QB_MUSIC_BUILD;
    const std::string command =
        "'" + tool.string() + "' " + arguments + " > '" + (dir_ / "log").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = ReadAll(dir_ / "log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDirectory dir_{"qb-music"};
};

// A small valid score; the cases below change one line of it.
const char* const kScore[] = {
    "song \"T\"",              // 1
    "channels 2",              // 2
    "pan 0x20 0x60",           // 3
    "instrument a \"A\"",      // 4
    "  kind sine",             // 5
    "  length 0.1",            // 6
    "end",                     // 7
    "pattern p",               // 8
    "  0 | C-4 @a v40 | .",    // 9
    " 32 | .     | F#3 @1 A04",  // 10
    "end",                     // 11
    "order p",                 // 12
};

std::string ScoreWith(int line, const std::string& text) {
  std::string s;
  for (int i = 1; i <= int(std::size(kScore)); ++i) s += (i == line ? text : std::string(kScore[i - 1])) + "\n";
  return s;
}

// The small score's header and instrument, then the patterns and order given.
std::string InstrumentAnd(const std::string& rest) {
  std::string s;
  for (int i = 1; i <= 7; ++i) s += std::string(kScore[i - 1]) + "\n";
  return s + rest;
}

// The bodies of a module's PATT chunks, in file order.
std::vector<std::string> PatternChunks(const std::string& m) {
  std::vector<std::string> patts;
  for (size_t at = 212; at + 8 <= m.size();) {
    const uint32_t size = Le32(m, at + 4);
    if (m.substr(at, 4) == "PATT") patts.push_back(m.substr(at + 8, size));
    at += 8 + size;
  }
  return patts;
}

TEST_F(MusicBuildTest, BadLinesAreRefusedNamingFileAndLineAndWriteNothing) {
  std::string output;
  ASSERT_EQ(Compile(ScoreWith(0, ""), output), 0) << output;
  fs::remove(dir_ / "t.dsm");
  struct Case {
    int line;
    const char* text;
    int errorLine;
    const char* message;
  } cases[] = {
      {9, "  0 | C-4 @bas | .", 9, "unknown instrument 'bas'"},
      {9, "  0 | C-4 @2 | .", 9, "instrument @2 is not defined"},
      {9, "  0 | H-4 @a | .", 9, "bad note 'H-4'"},
      {9, "  0 | E#4 @a | .", 9, "no E#"},
      {9, "  0 | C-4 C-5 | .", 9, "second note"},
      {9, "  0 | C-4 v65 | .", 9, "out of range v0 .. v64"},
      {9, "  0 | off v10 | .", 9, "'off' is volume 0"},
      {9, "  0 | C-4 C41 | .", 9, "above C40"},
      {9, "  0 | C-4 B01 | .", 9, "past the order list"},
      {9, "  0 | C-4 D64 | .", 9, "decimal 00..63"},
      {9, "  0 | C-4 xyz | .", 9, "'xyz' is no note"},
      {9, "  0 | - | .", 9, "only in a pattern derived"},
      {9, "  0 | . | . | .", 9, "3 cells for 2 channels"},
      {9, " 64 | C-4 | .", 9, "not a number 0..63"},
      {9, " 32 | C-4 | .", 10, "row 32 is written twice"},
      {6, "  length 5", 6, "at most 65535"},
      {5, "  kind piano2", 5, "unknown kind 'piano2'"},
      {5, "  volume 3", 4, "has no kind"},
      {6, "  cutof 300", 6, "unknown instrument key 'cutof'"},
      {6, "  length 0.1x", 6, "expected a number"},
      {6, "  length 0.1\n  vowels oax", 7, "vowels is a string"},
      {6, "  length 0.1\n  vibdepth 300", 7, "vibdepth"},
      {6, "  length 0.1\n  layer nothere", 7, "unknown layer 'nothere'"},
      {6, "  length 0.1\n  layer a", 7, "a layer is an instrument without a layer of its own"},
      {7, "", 8, "'pattern' inside instrument 'a' (missing 'end')"},
      {8, "pattern p from q", 8, "pattern 'q' is not defined"},
      {8, "pattern p scale 50 60 70", 8, "one for each of the 2 channels"},
      {8, "pattern p scale 250", 8, "no percentage 0..200"},
      {12, "order p q", 12, "unknown pattern 'q' in the order list"},
      {12, "", 12, "no order list"},
      {3, "pan 0x20", 3, "1 values for 2 channels"},
      {2, "channels 17", 2, "out of range 1..16"},
      {1, "mastervolume 0", 1, "out of range 1..128"},
      {1, "restart 1", 1, "always loops to order 0"},
      {1, "song \"a name that is longer than 28 chars\"", 1, "longer than 28"},
      {8, "tempo 125", 8, "after an instrument or pattern"},
      {11, "", 12, "'order' inside pattern 'p' (missing 'end')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Compile(ScoreWith(c.line, c.text), output), 1);
    const std::string where = (dir_ / "t.score").string() + ":" + std::to_string(c.errorLine) + ": ";
    EXPECT_EQ(output.find(where), 0u) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir_ / "t.dsm"));
  }
}

// A derived pattern keeps the cells written '-' and replaces the rest of
// the rows it writes; unused patterns are left out and the order list
// renumbered.
TEST_F(MusicBuildTest, DerivedPatternsAndTheOrderListAreWrittenAsTheScoreSays) {
  const std::string score = InstrumentAnd(
      "pattern unused\nend\n"
      "pattern base\n  0 | C-4 @a v40 | D-4 401\n  1 | . | E-4\nend\n"
      "pattern derived from base\n  0 | - | G-4 @a\n  1 | C#5 . # comment\nend\n"
      "order derived base derived\n");
  std::string output;
  ASSERT_EQ(Compile(score, output), 0) << output;
  const std::string m = ReadAll(dir_ / "t.dsm");
  ASSERT_GT(m.size(), 212u);
  EXPECT_EQ(Le16(m, 20 + 36), 3);  // orders
  EXPECT_EQ(Le16(m, 20 + 40), 2);  // patterns
  EXPECT_EQ(m.substr(20 + 64, 4), std::string("\x01\x00\x01\xFF", 4));  // base is 0, derived 1
  const std::vector<std::string> patts = PatternChunks(m);
  ASSERT_EQ(patts.size(), 2u);
  const std::string rest(62, '\0');  // rows 2..63, empty
  // flag (channel | note 0x80 | instrument 0x40 | volume 0x20 | effect 0x10), then the data.
  const std::string base = std::string("\xE0\x31\x01\x28", 4) + "\x91\x33\x04\x01" + '\0' + "\x81\x35" + '\0' + rest;
  const std::string derived = std::string("\xE0\x31\x01\x28", 4) + "\xC1\x38\x01" + '\0' + "\x80\x3E" + '\0' + rest;
  EXPECT_EQ(patts[0], std::string(1, char(base.size() + 2)) + '\0' + base);
  EXPECT_EQ(patts[1], std::string(1, char(derived.size() + 2)) + '\0' + derived);
}

// A scaled pattern plays each channel's volumes at its percentage: the
// volume written, the instrument's own where a cell names one without a
// volume, and Cxx; a cell without either is left alone.
TEST_F(MusicBuildTest, AScaledPatternPlaysEachChannelsVolumesAtItsPercentage) {
  std::string output;
  ASSERT_EQ(Compile(InstrumentAnd("pattern base\n  0 | C-4 @a v40 | D-4 @a\n  1 | C30 | E-4\nend\n"
                                  "pattern soft from base scale 50 75\nend\n"
                                  "order soft\n"),
                    output),
            0)
      << output;
  const std::vector<std::string> patts = PatternChunks(ReadAll(dir_ / "t.dsm"));
  ASSERT_EQ(patts.size(), 1u);
  const std::string& patt = patts[0];
  // v40 at 50% is 20; the instrument's 64 at 75% is 48; C30 (48) at 50% is C18.
  const std::string rows = std::string("\xE0\x31\x01\x14", 4) + "\xE1\x33\x01\x30" + '\0' +
                           std::string("\x10\x0C\x18", 3) + "\x81\x35" + '\0' + std::string(62, '\0');
  EXPECT_EQ(patt, std::string(1, char(rows.size() + 2)) + '\0' + rows);
}

// check measures the loop the viewer plays: after the last order back to
// order 0, though the song header (written here by hand) asks libopenmpt to
// go back to order 1.
TEST_F(MusicBuildTest, CheckLoopsToOrderZeroWhateverTheRestartPosition) {
  std::string output;
  ASSERT_EQ(Compile(ScoreWith(12, "order p p"), output), 0) << output;
  std::string module = ReadAll(dir_ / "t.dsm");
  ASSERT_GT(module.size(), 212u);
  module[20 + 34] = 1;
  std::ofstream(dir_ / "t.dsm", std::ios::binary | std::ios::trunc) << module;
  ASSERT_EQ(Run("check '" + (dir_ / "t.dsm").string() + "'", output), 0) << output;
  EXPECT_NE(output.find("loops: yes, back to order 0 row 0"), std::string::npos) << output;
}

}  // namespace
