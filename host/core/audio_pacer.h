// Hands the PC's sound to an audio device at the pace the device really
// plays it. The PC renders its stream in real time at 44100 frames a second;
// a device's clock runs a little fast or slow (SDL's disk driver several per
// cent), so the stream is resampled by the pace measured over the last few
// seconds, and a small correction (within half a per cent, too little to
// hear) keeps the frames waiting near a target just big enough to ride out
// the PC's bursts. Only the device's callback thread uses one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/hostlink/host_link.h"

namespace host {

class AudioPacer {
 public:
  struct Stats {
    int64_t callbacks = 0;
    int64_t underruns = 0;       // callbacks that ran dry while playing
    int64_t silentFrames = 0;    // frames of silence those left, and the refilling after them
    double meanQueuedMs = 0;     // frames waiting as a callback comes while playing, after the first seconds
    double maxQueuedMs = 0;
    double p99QueuedMs = 0;      // 99 callbacks in 100 found no more than this
    double longestGapMs = 0;     // between two callbacks, after the first seconds
    double pace = 1;             // device frames per stream frame, as measured
    double targetMs = 0;
  };

  // `deviceFrames`: what the device takes a callback.
  AudioPacer(int rate, size_t deviceFrames);
  // Starts over (a device opened): waits for the target before playing.
  void Reset();
  // Fills `frames` stereo frames for the device at wall time `nowNanos`.
  void Fill(pc::AudioRing& ring, int16_t* out, size_t frames, int64_t nowNanos);
  Stats GetStats() const;

 private:
  void MeasurePace(size_t frames, int64_t now);
  // The steps of a callback: the queue's statistics, dropping what is stale
  // (`queued` follows), resampling into `out` (the frames made), and
  // running dry before `frames`.
  void CountQueued(size_t queued, int64_t now);
  void DropStale(pc::AudioRing& ring, size_t& queued, size_t startAt, int64_t now);
  size_t Resample(pc::AudioRing& ring, int16_t* out, size_t frames, size_t queued);
  void RanDry(int16_t* out, size_t made, size_t frames, int64_t now);
  size_t Queued(const pc::AudioRing& ring) const;

  int rate_;
  size_t deviceFrames_;
  size_t target_;          // frames waiting as a callback comes
  size_t ceiling_;         // more than this is stale and dropped
  size_t step_;            // frames of one step of the PC's rendering
  bool playing_ = false;
  bool everPlayed_ = false;
  // Resampler: input frames from in_[0]; the next output sits at position_.
  std::vector<int16_t> in_;
  double position_ = 1;
  double pace_ = 1;
  // Pace: (time, frames taken) of recent callbacks.
  struct Mark {
    int64_t at;
    int64_t frames;
  };
  std::vector<Mark> marks_;
  size_t markHead_ = 0, markTail_ = 0;
  int64_t taken_ = 0;
  int64_t restartedAt_ = -1;  // playing again after running dry, since
  int64_t startedAt_ = -1;
  int64_t lastCallback_ = -1;
  int64_t highSince_ = -1;  // the queue has been a callback over the target since
  Stats stats_;
  double queuedSum_ = 0;
  int64_t queuedCount_ = 0;
  static constexpr double kBinMs = 0.25;
  std::vector<int64_t> queuedBins_ = std::vector<int64_t>(400, 0);  // to 100 ms
  std::vector<int16_t> scratch_;
};

}  // namespace host
