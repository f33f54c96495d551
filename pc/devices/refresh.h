// When the VGA's vertical retraces begin. A VGA in text mode refreshes at
// 70 Hz; the PC can instead follow a host display, retracing once per
// presented frame (or per whole number of the display's refreshes), so that
// every frame the program makes is shown and each for equally long.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

class RefreshClock {
 public:
  // The VGA's own rate.
  static constexpr int kVgaHz = 70;

  // Retrace n starts at anchor + (n - anchorFrame) * num / den ns.
  RefreshClock() = default;

  // A fixed rate of `hz` / `perRetrace` retraces a second from retrace n on,
  // retrace n starting at time t.
  void SetRate(int64_t n, Nanos t, int64_t hz, int64_t perRetrace = 1);
  // A period in nanoseconds with a fraction (for a measured display), from
  // retrace n on, retrace n starting at time t.
  void SetPeriod(int64_t n, Nanos t, double periodNanos);

  Nanos Start(int64_t n) const;
  // The index of the last retrace that starts at or before t.
  int64_t FrameAt(Nanos t) const;

 private:
  int64_t anchorFrame_ = 0;
  Nanos anchorTime_ = 0;
  int64_t num_ = kSecond, den_ = kVgaHz;  // period in ns = num_ / den_
};

// Keeps the retrace in step with a host display that says when it
// refreshed (a present that waited for the display's vertical sync returned
// then): the display's period is measured, and the retrace is drawn toward a
// fixed point just after every perRetrace-th refresh, a little at a time, so
// that each frame the PC makes is ready for the next refresh.
class VsyncLock {
 public:
  // How far after a refresh a retrace starts.
  static constexpr Nanos kAfterRefresh = 500 * kMicrosecond;

  // A display whose rate is not known (0) has it measured from its first
  // refreshes; perRetrace then follows from what was measured.
  VsyncLock(double displayHz, int perRetrace);
  // The display refreshed at time t.
  void Refreshed(Nanos t);
  bool Locked() const { return locked_; }
  // Where the retrace now scheduled at `scheduled` should start instead.
  Nanos Target(Nanos scheduled) const;
  double RetracePeriodNanos() const { return period_ * perRetrace_; }

 private:
  double nominal_;       // the display's period as it says, ns
  double period_;        // as measured
  int perRetrace_;
  bool locked_ = false;
  double phase_ = 0;     // the time of a recent refresh
  Nanos since_ = 0;      // the refresh locked to, and the refreshes since
  int64_t counted_ = 0;
  bool measuring_ = false;
  Nanos last_ = -1;
  std::vector<Nanos> gaps_;  // between refreshes, while measuring
  bool Measure(Nanos t);
};

// How many of a display's refreshes one retrace takes: the whole number that
// brings the retrace rate nearest to the VGA's 70 Hz (60 Hz: 1, 120 Hz: 2
// (60), 144 Hz: 2 (72), 240 Hz: 3 (80)).
int RefreshesPerRetrace(double displayHz);

}  // namespace pc
