// The AdLib card: an OPL2 FM chip at ports 388h (index write, status read)
// and 389h (data write). The sound comes from AdPlug's Nuked OPL emulator;
// the two timers and the status register, which programs use to find the
// chip, are kept here on the PC's clock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/devices/audio.h"
#include "pc/devices/clock.h"
#include "pc/devices/bus.h"

class CNemuopl;

namespace pc {

class Opl : public PortDevice, public AudioSource {
 public:
  static constexpr uint16_t kIndexPort = 0x388, kDataPort = 0x389;
  // Status bits: an interrupt is flagged, timer 1 ran out, timer 2 ran out.
  static constexpr uint8_t kIrq = 0x80, kTimer1 = 0x40, kTimer2 = 0x20;

  // The timers run on the clock; the sound is brought up to a write before
  // the chip takes it.
  Opl(const Clock& clock, Audio& audio);
  ~Opl() override;
  Opl(const Opl&) = delete;
  Opl& operator=(const Opl&) = delete;

  void Out(uint16_t port, uint8_t value) override;
  uint8_t In(uint16_t port) override;
  void Render(int32_t* mix, size_t frames, Nanos start, int rate) override;

  // The last value written to a register (for tests and tools).
  uint8_t Register(uint8_t index) const { return regs_[index]; }
  // Written to within the last second of sound, or still sounding.
  bool Sounding() const { return awake_; }

 private:
  struct Timer {
    Nanos unit;          // one count: 80 us for timer 1, 320 us for timer 2
    uint8_t preset = 0;  // counts up from here; runs out at 256
    bool running = false;
    Nanos start = 0;     // when the current count began
    uint8_t flag;
    Nanos Period() const { return unit * (256 - preset); }
  };
  void UpdateTimers(Nanos now);
  void WriteTimerControl(uint8_t value, Nanos now);

  const Clock& clock_;
  Audio& audio_;
  std::unique_ptr<CNemuopl> chip_;
  uint8_t index_ = 0;
  uint8_t regs_[256] = {};
  uint8_t status_ = 0;
  Timer timers_[2];
  // Nuked OPL runs its 49716 Hz core for every frame, sounding or not: after
  // a second without an audible sample or a write the chip is left alone
  // until the next write.
  bool awake_ = false;
  int64_t silentFrames_ = 0;
  std::vector<int16_t> buffer_;
};

}  // namespace pc
