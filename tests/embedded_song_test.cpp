// The FM song built into the program, as the HSC player reads it and as one
// whole pass sounds through the AdLib path; and the issue's cue samples,
// read by the program's own loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pc/services/dos.h"
#include "pc/machine/machine.h"
#include "sound/adlib.h"
#include "sound/loaders.h"
#include "sound/soundkit.h"
#include "sound/soundstart.h"
#include "sound/timerservice.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kInstrumentBytes = 12, kOrderAt = 128 * kInstrumentBytes, kPatternsAt = kOrderAt + 51;
constexpr size_t kPatternBytes = 64 * 9 * 2, kPatterns = 12;
constexpr int kOrders = 19, kPlayedPatterns = 12;

TEST(EmbeddedSongTest, HasTheLayoutThePlayerReads) {
  ASSERT_EQ(qb::embeddedSongSize, 15411u);
  ASSERT_EQ(kPatternsAt + kPatterns * kPatternBytes, qb::embeddedSongSize);
  const uint8_t* song = qb::embeddedSong;

  const uint8_t* order = song + kOrderAt;
  std::set<int> played;
  for (int i = 0; i < kOrders; ++i) {
    EXPECT_LT(order[i], kPlayedPatterns) << "order " << i;
    played.insert(order[i]);
  }
  EXPECT_EQ(played.size(), size_t(kPlayedPatterns)) << "every one of the patterns is played";
  EXPECT_EQ(order[kOrders], 0xFF) << "the end marker, which starts the song again";

  // Fields an OPL2 has: connection and feedback in four bits, waveforms
  // 0-3, the fine tune in the high nibble only.
  for (int i = 0; i < 128; ++i) {
    const uint8_t* ins = song + size_t(i) * kInstrumentBytes;
    EXPECT_LE(ins[8], 0x0F) << "instrument " << i;
    EXPECT_LE(ins[9], 3) << "instrument " << i;
    EXPECT_LE(ins[10], 3) << "instrument " << i;
    EXPECT_EQ(ins[11] & 0x0F, 0) << "instrument " << i;
  }
  // Each channel starts with the instrument of its number, and every
  // instrument a pattern switches to is one that makes a sound: an operator
  // with an attack and a level above silence.
  std::set<int> used = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (size_t at = kPatternsAt; at < qb::embeddedSongSize; at += 2) {
    const uint8_t note = song[at], effect = song[at + 1];
    if (note & 0x80) {
      EXPECT_LT(effect, 128) << "cell at " << at;
      used.insert(effect & 0x7F);
    } else {
      EXPECT_TRUE(note <= 96 || note == 0x7F) << "note " << int(note) << " at " << at;
    }
  }
  for (int i : used) {
    const uint8_t* ins = song + size_t(i) * kInstrumentBytes;
    const bool carrier = (ins[4] >> 4) != 0 && (ins[2] & 0x3F) < 0x3F;
    const bool modulator = (ins[5] >> 4) != 0 && (ins[3] & 0x3F) < 0x3F;
    EXPECT_TRUE(carrier || modulator) << "instrument " << i << " is silent";
  }
}

// One pass of the order list: 18 patterns of 64 rows at the player's
// default 2 BIOS ticks a row.
const double kPassSeconds = kOrders * 64 * 2 / (1193182.0 / 65536);

TEST(EmbeddedSongTest, APassSoundsWithoutAGapAndGoesOnPastTheEndMarker) {
  pc::Machine& m = pc::Boot();
  m.audio.StartCapture();
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  ASSERT_TRUE(qb::SongPlaying());
  const double end = kPassSeconds + 3;
  m.AdvanceTo(pc::Nanos(end * double(pc::kSecond)));
  m.audio.RenderTo(m.Now());
  const std::vector<int16_t> audio = m.audio.Captured();
  qb::StopSong();
  pc::PowerOff();

  // 50 ms windows of both channels, from the first tick on.
  constexpr size_t kWindow = pc::Audio::kRate / 20 * 2;
  const double quiet = 32768 * std::pow(10.0, -50 / 20.0);
  ASSERT_GE(audio.size(), size_t(end * pc::Audio::kRate) * 2 - kWindow);
  double longestQuiet = 0, quietFor = 0, sum = 0;
  int peak = 0;
  for (size_t at = kWindow * 2; at + kWindow <= audio.size(); at += kWindow) {
    double window = 0;
    for (size_t i = at; i < at + kWindow; ++i) {
      window += double(audio[i]) * audio[i];
      peak = std::max(peak, std::abs(int(audio[i])));
    }
    sum += window;
    quietFor = std::sqrt(window / kWindow) < quiet ? quietFor + 0.05 : 0;
    longestQuiet = std::max(longestQuiet, quietFor);
  }
  EXPECT_LT(longestQuiet, 0.5) << "seconds below -50 dBFS";
  EXPECT_LT(peak, 32767) << "clipped";
  const double rmsDb = 20 * std::log10(std::sqrt(sum / double(audio.size())) / 32768);
  EXPECT_GT(rmsDb, -30);
  EXPECT_LT(rmsDb, -12);
}

// The cues as the issue ships them: 8-bit mono WAVE files the program's
// loader takes, each short enough for one 16-bit block.
TEST(IssueCuesTest, EachCueLoadsThroughTheSampleLoader) {
  const fs::path shipped = QB_ISSUE_DIR;
  const struct {
    const char* name;
    double minSeconds, maxSeconds;
  } cues[] = {{"aaaa.aaa", 1.0, 2.0}, {"alright.wav", 0.4, 2.0}, {"laugh.wav", 0.8, 3.0}};
  for (const auto& cue : cues)
    if (!fs::exists(shipped / cue.name)) GTEST_SKIP() << "the shipped issue is not built";

  pc::Boot();
  qb::TimerService::Remove();
  pc::dos::SetIssueDirectory(shipped);
  constexpr qb::SoundConfig kBlaster{4, 0, 0x220, 7, 1, 22050};
  ASSERT_EQ(qb::SoundKit::Initialise(kBlaster), 0);
  for (const auto& cue : cues) {
    SCOPED_TRACE(cue.name);
    std::ifstream in(shipped / cue.name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    qb::soundError = 0;
    qb::SampleRecord* s = qb::LoadSample(cue.name, 0);
    ASSERT_NE(s, nullptr) << "soundError " << qb::soundError;
    EXPECT_TRUE(s->BaseRate() == 11025 || s->BaseRate() == 22050) << s->BaseRate();
    EXPECT_LT(s->Length(), 65536u);
    EXPECT_EQ(bytes.size(), 44 + s->Length()) << "a 44-byte header and the data, nothing after";
    const double seconds = double(s->Length()) / s->BaseRate();
    EXPECT_GE(seconds, cue.minSeconds);
    EXPECT_LE(seconds, cue.maxSeconds);
    // Unsigned samples around 128: loud enough to hear, never pinned.
    int peak = 0;
    for (size_t i = 44; i < bytes.size(); ++i) peak = std::max(peak, std::abs(int(uint8_t(bytes[i])) - 128));
    EXPECT_GE(peak, 48);
    EXPECT_LT(peak, 127);
    qb::FreeSample(s);
  }
  qb::SoundKit::Shutdown();
  pc::dos::SetIssueDirectory(".");
  pc::PowerOff();
}

}  // namespace
