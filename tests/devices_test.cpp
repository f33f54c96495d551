// The devices on a clock and a sound stream of the test's own, with no
// machine booted: a device that still reached for the machine would stop
// here on PC()'s assertion.
#include <gtest/gtest.h>

#include <vector>

#include "pc/devices/audio.h"
#include "pc/devices/clock.h"
#include "pc/devices/opl.h"
#include "pc/devices/soundblaster.h"
#include "pc/devices/ultrasound.h"
#include "pc/machine/machine.h"

namespace {

struct TestClock final : pc::Clock {
  pc::Nanos now = 0;
  pc::Nanos Now() const override { return now; }
};

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::PowerOff();
    audio.StartCapture();
  }
  TestClock clock;
  pc::Audio audio;
};

TEST_F(DevicesTest, SoundBlasterPlaysOnTheClockItIsGiven) {
  pc::SoundBlaster sb(clock, audio);
  audio.Attach(&sb);
  sb.Out(0x226, 1);
  sb.Out(0x226, 0);
  ASSERT_EQ(sb.In(0x22A), 0xAA) << "the reset handshake";
  for (uint8_t b : {0x41, 0x2B, 0x11}) sb.Out(0x22C, b);  // 11025 Hz
  for (uint8_t b : {0xC6, 0x00, 0xFF, 0xFF}) sb.Out(0x22C, b);  // 8-bit mono, auto-init
  ASSERT_TRUE(sb.Playing());
  const std::vector<uint8_t> sound(4096, 0xC0);
  const size_t taken = sb.DmaWrite(sound.data(), sound.size());
  ASSERT_GT(taken, 0u);
  EXPECT_EQ(sb.DmaPending(), taken);
  clock.now = pc::kSecond / 10;
  EXPECT_NEAR(double(sb.DmaPending()), double(taken) - 1102.5, 2) << "a tenth of a second played";
  audio.RenderTo(clock.now);
  EXPECT_EQ(audio.Captured().size(), 4410u * 2);
  EXPECT_GT(audio.Captured().back(), 0) << "what DMA gave it, at its rate";
}

TEST_F(DevicesTest, OplTimerRunsOnTheClockItIsGiven) {
  pc::Opl opl(clock, audio);
  opl.Out(0x388, 2);
  opl.Out(0x389, 0xFF);  // one count: 80 us
  opl.Out(0x388, 4);
  opl.Out(0x389, 0x21);
  EXPECT_EQ(opl.In(0x388) & 0xE0, 0x00);
  clock.now = 100 * pc::kMicrosecond;
  EXPECT_EQ(opl.In(0x388) & 0xE0, 0xC0);
}

TEST_F(DevicesTest, UltrasoundTakesItsWritesAtTheClocksTime) {
  pc::Ultrasound gus(clock, audio);
  audio.Attach(&gus);
  clock.now = pc::kSecond / 2;
  gus.Out(0x343, 0x4C);
  gus.Out(0x345, 0x01);  // out of reset: the voices run from here
  EXPECT_EQ(audio.RenderedFrames(), 22050) << "the stream brought up to the change first";
  EXPECT_TRUE(gus.Running());
}

}  // namespace
