#include "host/core/audio_pacer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

namespace {

// The PC renders its stream every couple of milliseconds (see Machine): the
// target covers one device callback, one render step and a little to spare.
constexpr double kRenderStepMs = 2.0;
constexpr double kSpareMs = 6.0;  // a busy machine wakes the PC's thread that late
// Running dry raises the target, up to this: with a render step and a late
// callback on top, 99 callbacks in 100 still find no more than 20 ms waiting.
constexpr double kMostTargetMs = 17.0;
constexpr double kStaleMs = 40.0;          // this much over the target is dropped
// A callback's worth over the target for this long (ns) is no jitter but
// sound come late (a device or the PC held up): dropped down to the target,
// where the small correction would take seconds to play it away.
constexpr int64_t kStaleAfter = 100'000'000;
constexpr int64_t kHeldUp = 25'000'000;  // ns between callbacks: see MeasurePace
constexpr int64_t kCatchUp = 250'000'000;  // ns after a restart from running dry
// The first start gathers this much more: until the device's pace is known
// (a quarter of a second) the queue may run down by that many per cent.
constexpr double kFirstCushionMs = 10.0;
constexpr double kMostCorrection = 0.005;  // of the pace: inaudible
constexpr int64_t kPaceWindow = 4'000'000'000;   // ns of callbacks the pace is measured over
constexpr int64_t kPaceAtLeast = 250'000'000;    // and the least it needs
constexpr int64_t kSteadyAfter = 5'000'000'000;  // the queue counts from this long after playing starts

inline int16_t Clamp16(float v) {
  v = std::clamp(v, -32768.0f, 32767.0f);
  return int16_t(v >= 0 ? int(v + 0.5f) : -int(0.5f - v));
}

// Catmull-Rom through four frames, t in [0, 1) between the middle two.
inline float Cubic(float a, float b, float c, float d, float t) {
  return b + 0.5f * t * (c - a + t * (2 * a - 5 * b + 4 * c - d + t * (3 * (b - c) + d - a)));
}

}  // namespace

AudioPacer::AudioPacer(int rate, size_t deviceFrames) : rate_(rate > 0 ? rate : 44100), deviceFrames_(deviceFrames) {
  marks_.resize(2048);
  Reset();
  target_ = deviceFrames_ + size_t(double(rate_) * (kRenderStepMs + kSpareMs) / 1000);
  step_ = size_t(double(rate_) * kRenderStepMs / 1000);
}

void AudioPacer::Reset() {
  playing_ = false;
  in_.clear();
  position_ = 1;
  markHead_ = markTail_ = 0;
  taken_ = 0;
  restartedAt_ = -1;
  startedAt_ = -1;
  lastCallback_ = -1;
  highSince_ = -1;
  everPlayed_ = false;
  for (Mark& m : marks_) m = {-1, 0};
  ceiling_ = 0;
}

size_t AudioPacer::Queued(const pc::AudioRing& ring) const {
  const size_t inFrames = in_.size() / 2;
  const size_t used = size_t(position_);
  return ring.Available() + (inFrames > used ? inFrames - used : 0);
}

// The device's frames a second over the last few seconds, against the rate
// it was opened at: above 1 it takes more than it was asked to.
void AudioPacer::MeasurePace(size_t frames, int64_t now) {
  // A device held up for several callbacks' time (and more than a device
  // that takes a few callbacks at a time leaves between them) is no measure
  // of its pace: measured again from here, the pace found so far kept
  // meanwhile.
  const double heldUp = std::max(4e9 * double(frames) / rate_, double(kHeldUp));
  if (lastCallback_ >= 0 && double(now - lastCallback_) > heldUp) markHead_ = markTail_ = 0;
  taken_ += int64_t(frames);
  marks_[markHead_ % marks_.size()] = {now, taken_};
  ++markHead_;
  // The oldest mark still inside the window (or as old as the ring keeps).
  if (markTail_ + marks_.size() < markHead_) markTail_ = markHead_ - marks_.size();
  while (markTail_ + 1 < markHead_ && now - marks_[markTail_ % marks_.size()].at > kPaceWindow) ++markTail_;
  const Mark& oldest = marks_[markTail_ % marks_.size()];
  if (markTail_ + 1 >= markHead_ || now - oldest.at < kPaceAtLeast) return;
  const double measured = double(taken_ - oldest.frames) * 1e9 / double(now - oldest.at) / rate_;
  pace_ = std::clamp(measured, 0.7, 1.4);
}

void AudioPacer::Fill(pc::AudioRing& ring, int16_t* out, size_t frames, int64_t now) {
  if (startedAt_ < 0) startedAt_ = now;
  ++stats_.callbacks;
  struct Last {
    int64_t& at;
    int64_t now;
    ~Last() { at = now; }
  } last{lastCallback_, now};
  MeasurePace(frames, now);
  ceiling_ = target_ + size_t(double(rate_) * kStaleMs / 1000);
  size_t queued = Queued(ring);
  CountQueued(queued, now);
  // Where playing starts: the target, and at first a cushion more.
  const size_t startAt = target_ + (everPlayed_ ? 0 : size_t(double(rate_) * kFirstCushionMs / 1000));
  DropStale(ring, queued, startAt, now);
  if (!playing_) {
    if (queued < startAt) {
      std::memset(out, 0, frames * 4);
      // Gathering the target again after running dry: a gap the reader
      // hears, as much as the callback that ran dry.
      if (everPlayed_) stats_.silentFrames += int64_t(frames);
      return;
    }
    restartedAt_ = everPlayed_ ? now : -1;
    playing_ = everPlayed_ = true;
    in_.assign(2, 0);  // one frame of silence before the first
    position_ = 1;
  }
  const size_t made = Resample(ring, out, frames, queued);
  if (made < frames) RanDry(out, made, frames, now);
}

void AudioPacer::CountQueued(size_t queued, int64_t now) {
  if (!playing_ || now - startedAt_ < kSteadyAfter) return;
  if (lastCallback_ >= 0) stats_.longestGapMs = std::max(stats_.longestGapMs, double(now - lastCallback_) / 1e6);
  const double ms = double(queued) * 1000 / rate_;
  queuedSum_ += ms;
  ++queuedCount_;
  ++queuedBins_[std::min(queuedBins_.size() - 1, size_t(ms / kBinMs))];
  stats_.maxQueuedMs = std::max(stats_.maxQueuedMs, ms);
}

void AudioPacer::DropStale(pc::AudioRing& ring, size_t& queued, size_t startAt, int64_t now) {
  bool late = false;
  if (playing_ && queued > target_ + deviceFrames_) {
    if (highSince_ < 0) highSince_ = now;
    late = now - highSince_ >= kStaleAfter;
  } else {
    highSince_ = -1;
  }
  // Just after a gap, what the PC renders late for it (a catch-up that
  // comes in pieces) goes too: skipping it there costs nothing more.
  if (playing_ && restartedAt_ >= 0 && now - restartedAt_ < kCatchUp) late = late || queued > target_ + step_;
  if (!(queued > ceiling_ || late || (!playing_ && queued > startAt))) return;
  highSince_ = -1;
  // Stale (gathered while nothing played, or a burst after a stall): only
  // the target's worth stays. Starting again after running dry, the gap is
  // there already: what came late goes too.
  size_t drop = std::min(queued - (playing_ ? target_ : startAt), ring.Available());
  queued -= drop;
  scratch_.resize(4096 * 2);
  while (drop > 0) {
    const size_t n = std::min<size_t>(drop, 4096);
    ring.Read(scratch_.data(), n);
    drop -= n;
  }
}

size_t AudioPacer::Resample(pc::AudioRing& ring, int16_t* out, size_t frames, size_t queued) {
  // Input frames an output frame takes: the device's pace, corrected in
  // proportion to how far the queue is from its target (the measured pace
  // leaves little for the correction, so it needs no memory of its own).
  const double error = (double(queued) - double(target_)) / double(target_);
  const double correction = std::clamp(error * 2 * kMostCorrection, -kMostCorrection, kMostCorrection);
  const double step = (1 + correction) / pace_;

  // Enough input for all of this callback and the frames around it; in_
  // holds only frames the ring had.
  const size_t need = size_t(position_ + double(frames) * step) + 3;
  size_t have = in_.size() / 2;
  if (need > have) {
    const size_t take = std::min(need - have, ring.Available());
    in_.resize((have + take) * 2);
    ring.Read(in_.data() + have * 2, take);
    have += take;
  }

  size_t made = 0;
  for (; made < frames; ++made) {
    const size_t i = size_t(position_);
    if (i + 2 >= have) break;
    const float t = float(position_ - double(i));
    const int16_t* p = &in_[(i - 1) * 2];
    for (int c = 0; c < 2; ++c) out[made * 2 + size_t(c)] = Clamp16(Cubic(p[c], p[2 + c], p[4 + c], p[6 + c], t));
    position_ += step;
  }
  if (made == frames) {
    // Keep the frame before the next one and what follows it.
    const size_t keepFrom = std::min(size_t(position_) - 1, have);
    in_.erase(in_.begin(), in_.begin() + ptrdiff_t(keepFrom * 2));
    position_ -= double(keepFrom);
  }
  return made;
}

void AudioPacer::RanDry(int16_t* out, size_t made, size_t frames, int64_t now) {
  // Silence for the rest, gather the target again, and a little more of it
  // from now on.
  std::memset(out + made * 2, 0, (frames - made) * 4);
  ++stats_.underruns;
  stats_.silentFrames += int64_t(frames - made);
  playing_ = false;
  // Not while the pace is still being found (a device far off its rate
  // runs dry once or twice at first).
  if (now - startedAt_ > kSteadyAfter)
    target_ = std::min(target_ + size_t(rate_ * 2 / 1000),
                       std::max(size_t(double(rate_) * kMostTargetMs / 1000), deviceFrames_ * 2));
  in_.clear();
}

AudioPacer::Stats AudioPacer::GetStats() const {
  Stats s = stats_;
  s.meanQueuedMs = queuedCount_ ? queuedSum_ / double(queuedCount_) : 0;
  int64_t below = 0;
  for (size_t b = 0; b < queuedBins_.size() && queuedCount_; ++b) {
    below += queuedBins_[b];
    if (below * 100 >= queuedCount_ * 99) {
      s.p99QueuedMs = double(b + 1) * kBinMs;
      break;
    }
  }
  s.pace = pace_;
  s.targetMs = double(target_) * 1000 / rate_;
  return s;
}

}  // namespace host
