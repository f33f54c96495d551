#include "pc/refresh.h"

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
  rateNum_ = hz;
  rateDen_ = perRetrace;
}

void RefreshClock::SetPeriod(int64_t n, Nanos t, double periodNanos) {
  constexpr int64_t kFraction = 1 << 16;
  anchorFrame_ = n;
  anchorTime_ = t;
  num_ = std::llround(periodNanos * kFraction);
  if (num_ <= 0) num_ = kFraction * kSecond / kVgaHz;
  den_ = kFraction;
  // The rate to the nearest thousandth of a hertz.
  rateNum_ = std::llround(1e12 / periodNanos);
  rateDen_ = 1000;
}

Nanos RefreshClock::Start(int64_t n) const { return anchorTime_ + FloorScale(n - anchorFrame_, num_, den_); }

int64_t RefreshClock::FrameAt(Nanos t) const {
  int64_t n = anchorFrame_ + FloorScale(t - anchorTime_, den_, num_);
  // The starts are rounded down: step to the exact answer.
  while (Start(n + 1) <= t) ++n;
  while (Start(n) > t) --n;
  return n;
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
