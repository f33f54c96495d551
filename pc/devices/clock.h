// Time on the virtual PC, in nanoseconds since power-on.
#pragma once

#include <cstdint>

namespace pc {

using Nanos = int64_t;
constexpr Nanos kMicrosecond = 1000;
constexpr Nanos kMillisecond = 1000 * kMicrosecond;
constexpr Nanos kSecond = 1000 * kMillisecond;

// Users get real time; tests get virtual time, where every wait advances the
// clock at once and results repeat exactly.
enum class TimeMode { Virtual, Real };

__extension__ typedef __int128 Int128;

// n * num / den without overflow for the spans a PC runs.
inline Nanos ScaleTime(int64_t n, int64_t num, int64_t den) {
  return static_cast<Nanos>((static_cast<Int128>(n) * num) / den);
}

// What a device reads of the PC's time: the machine's clock, which the
// machine alone moves on.
class Clock {
 public:
  virtual Nanos Now() const = 0;

 protected:
  ~Clock() = default;
};

}  // namespace pc
