#include "pc/devices/opl.h"

#include <adplug/nemuopl.h>

#include <cstdlib>

namespace pc {

namespace {
// The low status bits read 1 1 0 on an OPL2 (an OPL3 reads 0 there).
constexpr uint8_t kOpl2StatusBits = 0x06;
}  // namespace

// The emulator resamples its 49716 Hz core to the rate it is made for, which
// is the rate the PC's audio stream always runs at.
Opl::Opl(const Clock& clock, Audio& audio)
    : clock_(clock),
      audio_(audio),
      chip_(std::make_unique<CNemuopl>(Audio::kRate)),
      timers_{{80 * kMicrosecond, 0, false, 0, kTimer1}, {320 * kMicrosecond, 0, false, 0, kTimer2}} {}

Opl::~Opl() = default;

void Opl::UpdateTimers(Nanos now) {
  const bool masked[2] = {(regs_[4] & 0x40) != 0, (regs_[4] & 0x20) != 0};
  for (int i = 0; i < 2; ++i) {
    Timer& t = timers_[i];
    if (!t.running || now < t.start + t.Period()) continue;
    if (!masked[i]) status_ |= t.flag | kIrq;
    // It reloads its preset and counts on.
    t.start += (now - t.start) / t.Period() * t.Period();
  }
}

void Opl::WriteTimerControl(uint8_t value, Nanos now) {
  if (value & 0x80) {  // resets the flags; the other bits are not taken
    status_ = 0;
    return;
  }
  const uint8_t was = regs_[4];
  regs_[4] = value;
  for (int i = 0; i < 2; ++i) {
    const bool on = (value >> i) & 1, wasOn = (was >> i) & 1;
    if (on && !wasOn) timers_[i].start = now;
    timers_[i].running = on;
  }
  // A masked timer leaves its flag down.
  if (value & 0x40) status_ &= uint8_t(~kTimer1);
  if (value & 0x20) status_ &= uint8_t(~kTimer2);
  if (!(status_ & (kTimer1 | kTimer2))) status_ &= uint8_t(~kIrq);
}

void Opl::Out(uint16_t port, uint8_t value) {
  if (port == kIndexPort) {
    index_ = value;
    return;
  }
  if (port != kDataPort) return;
  const Nanos now = clock_.Now();
  UpdateTimers(now);
  switch (index_) {
    case 2:
    case 3:
      timers_[index_ - 2].preset = value;
      regs_[index_] = value;
      return;
    case 4:
      WriteTimerControl(value, now);
      return;
    default:
      break;
  }
  // What was played so far was played with the old settings.
  audio_.RenderTo(now);
  regs_[index_] = value;
  chip_->write(index_, value);
  awake_ = true;
  silentFrames_ = 0;
}

uint8_t Opl::In(uint16_t port) {
  if (port != kIndexPort) return 0xFF;  // the data port cannot be read
  UpdateTimers(clock_.Now());
  return uint8_t(status_ | kOpl2StatusBits);
}

void Opl::Render(int32_t* mix, size_t frames, Nanos, int) {
  if (!awake_) return;
  buffer_.resize(frames * 2);
  chip_->update(buffer_.data(), int(frames));
  // A keyed-off operator still puts out -1 on the low half of its phase, so
  // "silent" is a level no one hears, not exactly 0.
  constexpr int kInaudible = 32;
  bool silent = true;
  for (size_t i = 0; i < frames * 2; ++i) {
    mix[i] += buffer_[i];
    silent = silent && std::abs(buffer_[i]) <= kInaudible;
  }
  silentFrames_ = silent ? silentFrames_ + int64_t(frames) : 0;
  if (silentFrames_ >= Audio::kRate) awake_ = false;
}

}  // namespace pc
