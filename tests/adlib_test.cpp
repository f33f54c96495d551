// The AdLib path: the OPL2 chip at 388h and the HSC player that drives it
// from the BIOS tick, heard through the PC's captured audio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pc/services/bios.h"
#include "pc/services/dos.h"
#include "pc/services/dosfile.h"
#include "pc/machine/machine.h"
#include "pc/services/ports.h"
#include "sound/adlib.h"
#include "tests/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// Mean square of the captured left channel between two times (seconds).
double Energy(const std::vector<int16_t>& stereo, double from, double to) {
  const size_t first = size_t(from * pc::Audio::kRate), last = size_t(to * pc::Audio::kRate);
  double sum = 0;
  size_t n = 0;
  for (size_t f = first; f < last && f * 2 < stereo.size(); ++f, ++n) sum += double(stereo[f * 2]) * stereo[f * 2];
  return n ? sum / double(n) : 0;
}

// The loudest captured sample from a time (seconds) on.
int Peak(const std::vector<int16_t>& stereo, double from, double to = 1e9) {
  int peak = 0;
  for (size_t i = size_t(from * pc::Audio::kRate) * 2; i < stereo.size() && i < size_t(to * pc::Audio::kRate) * 2;
       ++i)
    peak = std::max(peak, std::abs(int(stereo[i])));
  return peak;
}
// A keyed-off voice of the chip still puts out a level of -1 or so.
constexpr int kInaudible = 32;

void WriteOpl(uint8_t reg, uint8_t value) {
  pc::Out(0x388, reg);
  pc::Out(0x389, value);
}

class AdlibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::Machine& m = pc::Boot();
    m.audio.StartCapture();
  }
  void TearDown() override {
    qb::StopSong();
    pc::PowerOff();
  }
  pc::Machine& M() { return pc::PC(); }
  void PlayTo(double seconds) {
    M().AdvanceTo(pc::Nanos(seconds * double(pc::kSecond)));
    M().audio.RenderTo(M().Now());
  }
};

TEST_F(AdlibTest, ChipPassesTheTimerDetection) {
  WriteOpl(4, 0x60);
  WriteOpl(4, 0x80);
  EXPECT_EQ(pc::In(0x388) & 0xE0, 0x00);
  WriteOpl(2, 0xFF);  // one count: 80 us
  WriteOpl(4, 0x21);
  EXPECT_EQ(pc::In(0x388) & 0xE0, 0x00) << "no time has passed";
  M().Advance(100 * pc::kMicrosecond);
  EXPECT_EQ(pc::In(0x388) & 0xE0, 0xC0);
  EXPECT_EQ(pc::In(0x388) & 0x06, 0x06) << "an OPL2, not an OPL3";
  WriteOpl(4, 0x60);
  WriteOpl(4, 0x80);
  EXPECT_EQ(pc::In(0x388) & 0xE0, 0x00);
}

TEST_F(AdlibTest, TimerTwoCountsSlowerAndAMaskedTimerRaisesNothing) {
  struct Case {
    uint8_t control;
    int waitMicros;
    uint8_t status;
  } cases[] = {
      {0x42, 500, 0x00},  // timer 2, two counts of 320 us: not yet
      {0x42, 700, 0xA0},
      {0x62, 700, 0x00},  // masked
      {0x41, 700, 0x00},  // timer 1 started, but it is masked
  };
  for (const Case& c : cases) {
    WriteOpl(4, 0x60);
    WriteOpl(4, 0x80);
    WriteOpl(2, 0xFE);
    WriteOpl(3, 0xFE);
    WriteOpl(4, c.control);
    M().Advance(c.waitMicros * pc::kMicrosecond);
    EXPECT_EQ(pc::In(0x388) & 0xE0, c.status) << "control " << int(c.control) << " after " << c.waitMicros;
  }
}

TEST_F(AdlibTest, ARegisterWriteSoundsFromWhenItWasMade) {
  // One sustained sine voice on channel 0, keyed on at 0.507 s.
  const uint8_t setup[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                              {0x63, 0xF0}, {0x80, 0x00}, {0x83, 0x00}, {0xA0, 0x41}, {0xC0, 0x01}};
  for (const auto& w : setup) WriteOpl(w[0], w[1]);
  PlayTo(0.5);
  M().Advance(7 * pc::kMillisecond);  // half a frame: nothing has rendered since
  WriteOpl(0xB0, 0x32);
  PlayTo(0.8);
  const auto& audio = M().audio.Captured();
  EXPECT_LE(Peak(audio, 0, 0.507), kInaudible);
  EXPECT_GT(Energy(audio, 0.51, 0.8), 1e5);
}

TEST_F(AdlibTest, SongPlaysOnAndIsSilencedByStopSong) {
  const pc::dos::InterruptHandler tickBefore = pc::dos::GetIntVec(0x1C);
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  ASSERT_TRUE(qb::SongPlaying());
  EXPECT_NE(pc::dos::GetIntVec(0x1C), tickBefore);
  // Past the end of the order list it starts again by itself.
  PlayTo(25);
  for (int s = 0; s < 25; ++s) EXPECT_GT(Energy(M().audio.Captured(), s, s + 1), 1e5) << "second " << s;

  qb::StopSong();
  PlayTo(27);
  EXPECT_FALSE(qb::SongPlaying());
  EXPECT_EQ(pc::dos::GetIntVec(0x1C), tickBefore);
  EXPECT_LE(Peak(M().audio.Captured(), 25.05), kInaudible) << "the chip dies away at once";
  qb::StopSong();  // nothing to stop
  EXPECT_EQ(pc::dos::GetIntVec(0x1C), tickBefore);

  // The chip wakes again for the next song.
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  PlayTo(28);
  EXPECT_GT(Energy(M().audio.Captured(), 27, 28), 1e5);
}

int g_chained = 0;
void CountTick() { ++g_chained; }

TEST_F(AdlibTest, StartingAgainReplacesTheSongAndKeepsTheOldTickHandler) {
  g_chained = 0;
  pc::dos::SetIntVec(0x1C, CountTick);
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  PlayTo(10);
  // The handler found at the start runs at every BIOS tick, once.
  EXPECT_NEAR(g_chained, 182, 1);
  qb::StopSong();
  EXPECT_EQ(pc::dos::GetIntVec(0x1C), CountTick);
}

TEST_F(AdlibTest, SongsThePlayerCannotTakePlayNothing) {
  const std::vector<uint8_t> tiny(10, 0x01), huge(70000, 0x01);
  struct Case {
    const uint8_t* data;
    size_t size;
  } cases[] = {{nullptr, 0}, {tiny.data(), tiny.size()}, {huge.data(), huge.size()}};
  for (const Case& c : cases) {
    qb::StartSong(c.data, c.size);
    EXPECT_FALSE(qb::SongPlaying()) << c.size;
    EXPECT_EQ(pc::dos::GetIntVec(0x1C), &pc::bios::NoHandler);
  }
  PlayTo(1);
  EXPECT_EQ(Peak(M().audio.Captured(), 0), 0) << "the chip was never touched";
}

TEST_F(AdlibTest, TheSongIsServedFromMemoryWithoutAFile) {
  // Wherever a file could go (the issue, the working directory, the
  // temporary directory), none does.
  const TempIssueDirectory dir("qb-adlib");
  const fs::path cwd = fs::current_path();
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string savedTmp = tmpdir ? tmpdir : "";
  fs::current_path(dir.path());
  ::setenv("TMPDIR", dir.path().c_str(), 1);

  qb::StartSong(qb::embeddedSong, qb::embeddedSongSize);
  PlayTo(1);
  qb::StopSong();
  const bool empty = fs::is_empty(dir.path());

  fs::current_path(cwd);
  if (tmpdir)
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(empty);
  EXPECT_GT(Energy(M().audio.Captured(), 0, 1), 1e5);
}

}  // namespace
