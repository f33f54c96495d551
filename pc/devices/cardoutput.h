// What a sound card sends to the PC's stereo stream: frames at the card's own
// rate, placed on the PC's clock, resampled to the stream as they play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

class CardOutput {
 public:
  // Frames kept; older ones are gone.
  static constexpr int64_t kCapacity = 1 << 16;

  CardOutput();

  // Output runs from time `start` at `rate` frames a second, from silence.
  void Start(Nanos start, double rate);
  void Stop();
  bool Running() const { return running_; }
  double Rate() const { return rate_; }

  // Frames that have begun to play by time t (the next frame due is this one).
  int64_t DueAt(Nanos t) const;
  // One past the last frame the card holds.
  int64_t End() const { return end_; }
  // Stores frames from `first` on (first >= End(); the frames skipped are
  // silent). Stereo 16-bit.
  void Store(int64_t first, const int16_t* stereo, size_t frames);

  // Adds what plays over [start, start + frames/rate) into mix. When the
  // card's rate differs from the stream's, a windowed-sinc filter resamples
  // it (and removes the images above the card's half rate).
  void Render(int32_t* mix, size_t frames, Nanos start, int rate) const;

 private:
  static constexpr int kHalfTaps = 32;
  static constexpr int kPhases = 256;
  void BuildFilter(double cutoff);
  int16_t At(int64_t frame, int channel) const;

  std::vector<int16_t> ring_;
  bool running_ = false;
  double rate_ = 0;
  Nanos start_ = 0;
  int64_t end_ = 0;
  double filterCutoff_ = -1;
  std::vector<float> filter_;  // (kPhases + 1) rows of 2 * kHalfTaps taps
};

}  // namespace pc
