// The PC's sound output: every sound device adds into one stereo stream
// that goes to the host's device, a capture buffer, or nowhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

class AudioRing;

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  // Adds `frames` stereo frames starting at `start` (the time of the first
  // frame) into mix, at `rate` frames a second.
  virtual void Render(int32_t* mix, size_t frames, Nanos start, int rate) = 0;
};

class Audio {
 public:
  static constexpr int kRate = 44100;

  void Attach(AudioSource* source);
  void Detach(AudioSource* source);
  // Renders everything up to time t; sources call this before they change.
  void RenderTo(Nanos t);

  void StartCapture();
  void StopCapture() { capturing_ = false; }
  bool Capturing() const { return capturing_; }
  const std::vector<int16_t>& Captured() const { return captured_; }  // stereo
  void ClearCapture() { captured_.clear(); }

  void SetRing(AudioRing* ring) { ring_ = ring; }
  // Every stretch rendered, from stream frame `first` on (a recording).
  std::function<void(int64_t first, const int16_t* stereo, size_t frames)> tap;
  bool HasSink() const { return capturing_ || ring_ != nullptr || tap != nullptr; }
  int64_t RenderedFrames() const { return rendered_; }

 private:
  std::vector<AudioSource*> sources_;
  int64_t rendered_ = 0;
  bool capturing_ = false;
  std::vector<int16_t> captured_;
  AudioRing* ring_ = nullptr;
  std::vector<int32_t> mix_;
  std::vector<int16_t> out_;
};

}  // namespace pc
