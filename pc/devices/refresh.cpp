#include "pc/devices/refresh.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

// a * b / c rounded toward minus infinity, for signed a and positive c.
int64_t FloorScale(int64_t a, int64_t b, int64_t c) {
  const Int128 p = Int128(a) * b;
  Int128 q = p / c;
  if (p % c != 0 && p < 0) --q;
  return int64_t(q);
}

}  // namespace

void RefreshClock::SetRate(int64_t n, Nanos t, int64_t hz, int64_t perRetrace) {
  if (hz <= 0) hz = kVgaHz;
  if (perRetrace <= 0) perRetrace = 1;
  anchorFrame_ = n;
  anchorTime_ = t;
  num_ = perRetrace * kSecond;
  den_ = hz;
}

void RefreshClock::SetPeriod(int64_t n, Nanos t, double periodNanos) {
  constexpr int64_t kFraction = 1 << 16;
  anchorFrame_ = n;
  anchorTime_ = t;
  num_ = std::llround(periodNanos * kFraction);
  if (num_ <= 0) num_ = kFraction * kSecond / kVgaHz;
  den_ = kFraction;
}

Nanos RefreshClock::Start(int64_t n) const { return anchorTime_ + FloorScale(n - anchorFrame_, num_, den_); }

int64_t RefreshClock::FrameAt(Nanos t) const {
  int64_t n = anchorFrame_ + FloorScale(t - anchorTime_, den_, num_);
  // The starts are rounded down: step to the exact answer.
  while (Start(n + 1) <= t) ++n;
  while (Start(n) > t) --n;
  return n;
}

VsyncLock::VsyncLock(double displayHz, int perRetrace)
    : nominal_(double(kSecond) / (displayHz > 0 ? displayHz : RefreshClock::kVgaHz)),
      period_(nominal_),
      perRetrace_(perRetrace > 0 ? perRetrace : 1),
      measuring_(!(displayHz > 0)) {}

// The gaps between refreshes are whole numbers of the period (a refresh
// with nothing new to show is not reported): the period is the common
// length of the shortest ones, once enough of them agree.
bool VsyncLock::Measure(Nanos t) {
  if (last_ >= 0 && t > last_) gaps_.push_back(t - last_);
  last_ = t;
  constexpr size_t kGaps = 16;
  if (gaps_.size() < kGaps) return false;
  std::vector<Nanos> sorted = gaps_;
  std::sort(sorted.begin(), sorted.end());
  const double base = double(sorted[kGaps / 4]);
  double sum = 0;
  int near = 0;
  for (Nanos g : sorted)
    if (std::fabs(double(g) - base) < base / 10) sum += double(g), ++near;
  const double period = near > 0 ? sum / near : 0;
  const double hz = period > 0 ? double(kSecond) / period : 0;
  gaps_.erase(gaps_.begin());
  if (near < int(kGaps / 2) || hz < 20 || hz > 500) return false;
  nominal_ = period_ = period;
  perRetrace_ = RefreshesPerRetrace(hz);
  measuring_ = false;
  return true;
}

void VsyncLock::Refreshed(Nanos t) {
  if (measuring_ && !Measure(t)) return;
  const double n = std::round((double(t) - phase_) / period_);
  const double error = double(t) - (phase_ + n * period_);
  if (!locked_ || n <= 0 || std::fabs(error) > period_ / 4) {
    // The first refresh, or one far from where it was expected (after a
    // pause in presenting, or the display changed): start over from it.
    phase_ = double(t);
    since_ = t;
    counted_ = 0;
    locked_ = true;
    return;
  }
  phase_ += n * period_ + error / 8;
  // The period from all the refreshes since the lock: their count is
  // exact, so the jitter of each matters less the longer it runs.
  counted_ += int64_t(n);
  if (counted_ >= 8)
    period_ = std::clamp(double(t - since_) / double(counted_), nominal_ * 0.98, nominal_ * 1.02);
}

Nanos VsyncLock::Target(Nanos scheduled) const {
  if (!locked_) return scheduled;
  // The point after a refresh nearest to where the retrace is now due.
  const double wanted = phase_ + double(kAfterRefresh);
  const double k = std::round((double(scheduled) - wanted) / period_);
  double shift = wanted + k * period_ - double(scheduled);
  // A step of at most an eighth of a refresh at a time: a frame may then
  // be shown a little early or late, never twice or not at all.
  shift = std::clamp(shift, -period_ / 8, period_ / 8);
  return scheduled + Nanos(std::llround(shift));
}

int RefreshesPerRetrace(double displayHz) {
  if (!(displayHz > 0)) return 1;
  int best = 1;
  double bestDistance = 1e9;
  for (int k = 1; k <= 16; ++k) {
    const double distance = std::fabs(std::log(displayHz / k / RefreshClock::kVgaHz));
    if (distance < bestDistance - 1e-9) {
      best = k;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace pc
