#include "pc/devices/cardoutput.h"

#include <algorithm>
#include <cmath>

#include "pc/devices/audio.h"

namespace pc {

namespace {

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-12) break;
  }
  return sum;
}

constexpr double kBeta = 8.0;  // Kaiser window: about 80 dB down in the stop band
constexpr double kPi = 3.14159265358979323846;

}  // namespace

CardOutput::CardOutput() : ring_(size_t(kCapacity) * 2, 0) {}

void CardOutput::BuildFilter(double cutoff) {
  if (cutoff == filterCutoff_) return;
  filterCutoff_ = cutoff;
  const int taps = 2 * kHalfTaps;
  filter_.assign(size_t(kPhases + 1) * taps, 0.0f);
  const double norm = BesselI0(kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    const double frac = double(p) / kPhases;
    std::vector<double> row(taps);
    double sum = 0;
    for (int k = 0; k < taps; ++k) {
      const double t = k - kHalfTaps + 1 - frac;  // distance of tap k from the point wanted
      const double u = t / kHalfTaps;
      const double window = std::abs(u) >= 1 ? 0 : BesselI0(kBeta * std::sqrt(1 - u * u)) / norm;
      const double x = 2 * cutoff * t;
      const double sinc = std::abs(x) < 1e-12 ? 1 : std::sin(kPi * x) / (kPi * x);
      row[k] = 2 * cutoff * sinc * window;
      sum += row[k];
    }
    // Unity gain at DC for every phase, so a steady level does not ripple.
    for (int k = 0; k < taps; ++k) filter_[size_t(p) * taps + k] = float(row[k] / sum);
  }
}

void CardOutput::Start(Nanos start, double rate) {
  running_ = rate > 0;
  rate_ = rate;
  start_ = start;
  end_ = 0;
  std::fill(ring_.begin(), ring_.end(), int16_t(0));
  // Pass up to 45% of the lower of the two rates; the rest is the filter's
  // transition band, which ends below the card's half rate.
  if (running_ && rate != Audio::kRate) BuildFilter(0.45 * std::min(1.0, Audio::kRate / rate));
}

void CardOutput::Stop() { running_ = false; }

int64_t CardOutput::DueAt(Nanos t) const {
  if (!running_ || t < start_) return 0;
  return int64_t(std::floor(double(t - start_) * rate_ / double(kSecond))) + 1;
}

void CardOutput::Store(int64_t first, const int16_t* stereo, size_t frames) {
  if (first < end_) first = end_;
  // A gap (the card ran dry) plays as silence.
  for (int64_t f = std::max(end_, first - kCapacity); f < first; ++f) {
    const size_t i = size_t(f & (kCapacity - 1)) * 2;
    ring_[i] = ring_[i + 1] = 0;
  }
  for (size_t n = 0; n < frames; ++n) {
    const size_t i = size_t((first + int64_t(n)) & (kCapacity - 1)) * 2;
    ring_[i] = stereo[n * 2];
    ring_[i + 1] = stereo[n * 2 + 1];
  }
  end_ = first + int64_t(frames);
}

int16_t CardOutput::At(int64_t frame, int channel) const {
  if (frame < 0 || frame >= end_ || frame < end_ - kCapacity) return 0;
  return ring_[size_t(frame & (kCapacity - 1)) * 2 + size_t(channel)];
}

void CardOutput::Render(int32_t* mix, size_t frames, Nanos start, int rate) const {
  if (!running_ || end_ == 0) return;
  // The stream frame that starts at `start`, and where the card started on
  // the stream's frame grid.
  const int64_t first = int64_t((Int128(start) * rate + kSecond - 1) / kSecond);
  const double origin = double(start_) * rate / double(kSecond);
  const double step = rate_ / rate;
  if (rate_ == rate) {
    for (size_t n = 0; n < frames; ++n) {
      const double x = double(first + int64_t(n)) - origin;
      if (x < 0) continue;
      const int64_t f = int64_t(std::floor(x));
      if (f >= end_) break;
      mix[n * 2] += At(f, 0);
      mix[n * 2 + 1] += At(f, 1);
    }
    return;
  }
  const int taps = 2 * kHalfTaps;
  for (size_t n = 0; n < frames; ++n) {
    // The filter is centred kHalfTaps frames back, so it needs no frame that
    // is not due yet.
    const double x = (double(first + int64_t(n)) - origin) * step - kHalfTaps;
    if (x < -kHalfTaps) continue;
    const int64_t i = int64_t(std::floor(x));
    const int64_t lo = i - kHalfTaps + 1;
    if (lo >= end_) break;
    const double phase = (x - double(i)) * kPhases;
    const int p = std::min(int(phase), kPhases - 1);
    const float w = float(phase - p);
    const float* h0 = &filter_[size_t(p) * taps];
    const float* h1 = h0 + taps;
    float left = 0, right = 0;
    if (lo >= 0 && lo >= end_ - kCapacity && lo + taps <= end_) {
      for (int k = 0; k < taps; ++k) {
        const float h = h0[k] + w * (h1[k] - h0[k]);
        const size_t at = size_t((lo + k) & (kCapacity - 1)) * 2;
        left += h * ring_[at];
        right += h * ring_[at + 1];
      }
    } else {
      for (int k = 0; k < taps; ++k) {
        const float h = h0[k] + w * (h1[k] - h0[k]);
        left += h * At(lo + k, 0);
        right += h * At(lo + k, 1);
      }
    }
    mix[n * 2] += int32_t(std::lround(left));
    mix[n * 2 + 1] += int32_t(std::lround(right));
  }
}

}  // namespace pc
