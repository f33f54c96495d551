#include "pc/devices/speaker.h"

#include <algorithm>
#include <cmath>

namespace pc {

void Speaker::SetFrequency(double hz, Nanos now) {
  (void)now;
  hz_ = hz;
}

void Speaker::SetGate(uint8_t bits, Nanos now) {
  const bool on = (bits & 3) == 3;
  if (on && !on_) {
    onSince_ = now;
    offAt_ = 0;
  } else if (!on && on_) {
    // A cone moved and released at once still clicks: whatever the program
    // does, the tone sounds for at least one whole cycle.
    const Nanos cycle = hz_ > 0 ? Nanos(double(kSecond) / hz_) : 0;
    offAt_ = std::max(now, onSince_ + cycle);
  }
  on_ = on;
  bits_ = bits & 3;
}

bool Speaker::Sounding(Nanos t) const { return on_ || t < offAt_; }

void Speaker::Render(int32_t* mix, size_t frames, Nanos start, int rate) {
  if (!on_ && start >= offAt_) return;
  for (size_t i = 0; i < frames; ++i) {
    const Nanos t = start + ScaleTime(int64_t(i), kSecond, rate);
    if (!Sounding(t)) {
      if (!on_) break;
      continue;
    }
    const double cycles = double(t - onSince_) * hz_ / double(kSecond);
    const int level = (cycles - std::floor(cycles)) < 0.5 ? kAmplitude : -kAmplitude;
    mix[i * 2] += level;
    mix[i * 2 + 1] += level;
  }
}

}  // namespace pc
