// The host's side of the sound, on a simulated clock: the PC renders 44100
// frames a second in 2 ms pieces, a device takes 256 frames a callback at a
// pace of its own. The pacer must play without gaps, keep the queue small
// and steady, and keep the pitch (the tone heard in real time).
#include "host/core/audio_pacer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTone = 441.0;
constexpr size_t kDeviceFrames = 256;

struct Played {
  host::AudioPacer::Stats stats;
  double toneHeard = 0;  // Hz, counted over the device's real time after the first seconds
  int64_t underrunsAfterStart = 0;
};

// `pace`: device frames taken per second over 44100. `stallAt`: the PC stops
// rendering for `stallMs` there (a busy host), then catches up.
// `deviceStallAt`: the device takes nothing for `deviceStallMs` there (its
// sound server held up), then goes on at its pace.
// `catchUpMs`: the PC renders what it missed in the stall over that long
// after it, in pieces, rather than all at once.
Played Simulate(double pace, double seconds, double stallAt = -1, double stallMs = 0, double deviceStallAt = -1,
                double deviceStallMs = 0, double catchUpMs = 0) {
  pc::AudioRing ring(1 << 15);
  host::AudioPacer pacer(kRate, kDeviceFrames);
  const int64_t step = 2'000'000;  // the PC's rendering, ns
  const double callbackNs = double(kDeviceFrames) * 1e9 / (pace * kRate);
  int64_t produced = 0;
  double nextCallback = 0;
  std::vector<int16_t> piece, out(kDeviceFrames * 2);
  Played run;
  int64_t crossings = 0, heardFrames = 0;
  int16_t last = 0;
  int64_t underrunsAtStart = 0;
  for (int64_t t = 0; t < int64_t(seconds * 1e9);) {
    const int64_t nextRender = (t / step + 1) * step;
    if (nextCallback < double(nextRender)) {
      t = int64_t(nextCallback);
      pacer.Fill(ring, out.data(), kDeviceFrames, t);
      nextCallback += callbackNs;
      if (deviceStallAt >= 0 && nextCallback >= deviceStallAt * 1e9) {
        nextCallback += deviceStallMs * 1e6;
        deviceStallAt = -1;
      }
      if (t < 5'000'000'000) {
        underrunsAtStart = pacer.GetStats().underruns;
        continue;
      }
      for (size_t i = 0; i < kDeviceFrames; ++i) {
        crossings += (out[i * 2] >= 0) != (last >= 0);
        last = out[i * 2];
      }
      heardFrames += int64_t(kDeviceFrames);
      continue;
    }
    t = nextRender;
    const bool stalled = stallAt >= 0 && t >= int64_t(stallAt * 1e9) && t < int64_t((stallAt + stallMs / 1000) * 1e9);
    if (stalled) continue;
    int64_t due = int64_t(double(t) * kRate / 1e9);
    const double sinceStall = double(t) / 1e6 - (stallAt + stallMs / 1000) * 1e3;
    if (stallAt >= 0 && sinceStall >= 0 && sinceStall < catchUpMs)
      due -= int64_t(stallMs * kRate / 1000 * (1 - sinceStall / catchUpMs));
    piece.resize(size_t(due - produced) * 2);
    for (int64_t f = produced; f < due; ++f) {
      const int16_t v = int16_t(std::lround(8000 * std::sin(2 * M_PI * kTone * double(f) / kRate)));
      piece[size_t(f - produced) * 2] = piece[size_t(f - produced) * 2 + 1] = v;
    }
    ring.Write(piece.data(), size_t(due - produced));
    produced = due;
  }
  run.stats = pacer.GetStats();
  run.underrunsAfterStart = run.stats.underruns - underrunsAtStart;
  run.toneHeard = double(crossings) / 2 / (double(heardFrames) / (pace * kRate));
  return run;
}

TEST(AudioPacerTest, DevicesFastOrSlowPlayWithoutGapsAtTheirPitch) {
  for (const double pace : {1.0, 0.95, 1.05, 1.055, 1.16}) {
    SCOPED_TRACE(pace);
    const Played run = Simulate(pace, 30);
    EXPECT_EQ(run.underrunsAfterStart, 0);
    EXPECT_NEAR(run.stats.pace, pace, pace * 0.002) << "the pace as measured";
    EXPECT_NEAR(run.toneHeard, kTone, kTone * 0.005) << "the tone heard in real time";
    // The queue stays near its target: a callback's worth, a render step and a little.
    EXPECT_LT(run.stats.maxQueuedMs, run.stats.targetMs + 4);
    EXPECT_LT(run.stats.meanQueuedMs, run.stats.targetMs + 1.5);
    EXPECT_LE(run.stats.targetMs, 14);
  }
}

TEST(AudioPacerTest, AStallRunsDryOnceThenTheTargetGrowsAndTheStaleBurstGoes) {
  const Played run = Simulate(1.0, 20, 8.0, 30);
  EXPECT_EQ(run.underrunsAfterStart, 1);
  EXPECT_GT(run.stats.targetMs, 14);
  EXPECT_LE(run.stats.targetMs, 17);
  // The silence counted is the whole gap: the stall less what was queued,
  // the refilling included.
  EXPECT_GE(double(run.stats.silentFrames) * 1000 / kRate, 30 - 14);
  EXPECT_LE(double(run.stats.silentFrames) * 1000 / kRate, 30 + 14 + 6);
  EXPECT_LT(run.stats.maxQueuedMs, 20 + 40 + 6) << "the burst of the catch-up does not stay";
}

// The PC catching up in pieces after a stall: what arrives after playing
// has started again goes too, and the queue is soon back at its target.
TEST(AudioPacerTest, ACatchUpInPiecesAfterRunningDryGoesToo) {
  const Played run = Simulate(1.0, 20, 8.0, 30, -1, 0, 40);
  EXPECT_EQ(run.underrunsAfterStart, 1);
  EXPECT_LT(run.stats.p99QueuedMs, run.stats.targetMs + 4);
  EXPECT_LT(run.stats.maxQueuedMs, run.stats.targetMs + 8);
}

// A device held up for 30 ms finds 30 ms more waiting when it goes on: what
// came late is dropped within a tenth of a second, not played away over
// seconds, so the queue stays small for all but a few callbacks.
TEST(AudioPacerTest, SoundLeftLateByAHeldUpDeviceGoesSoon) {
  const Played run = Simulate(1.0, 20, -1, 0, 8.0, 30);
  EXPECT_EQ(run.underrunsAfterStart, 0);
  EXPECT_GT(run.stats.maxQueuedMs, run.stats.targetMs + 25) << "it was there";
  EXPECT_LT(run.stats.p99QueuedMs, run.stats.targetMs + 4);
}

}  // namespace
