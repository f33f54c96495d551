// The 8254 timer: channel 0 drives IRQ 0, channel 2 the speaker.
#pragma once

#include <cstdint>

#include "pc/devices/clock.h"

namespace pc {

constexpr int64_t kPitHz = 1193182;

class Pit {
 public:
  struct Channel {
    uint32_t divisor = 65536;  // 0 written means 65536
    uint8_t mode = 3;
    uint8_t access = 3;        // 1 low, 2 high, 3 low then high
    bool lowWritten = false;   // in a low/high pair, the low byte has come
    uint8_t pendingLow = 0;
    Nanos base = 0;            // when the current count was loaded
    int64_t ticks = 0;         // channel 0: ticks delivered since base
    bool latched = false;
    uint16_t latch = 0;
    bool readHigh = false;
  };

  // Returns true when channel 0's or 2's divisor changed (the caller renders
  // sound before and updates the speaker after).
  bool Write(uint16_t port, uint8_t value, Nanos now);
  uint8_t Read(uint16_t port, Nanos now);

  Nanos NextTick() const;   // channel 0
  void TickDelivered() { ++ch[0].ticks; }
  double Channel0Hz() const { return double(kPitHz) / ch[0].divisor; }
  double Channel2Hz() const { return double(kPitHz) / ch[2].divisor; }

  Channel ch[3];

 private:
  uint16_t CurrentCount(const Channel& c, Nanos now) const;
};

}  // namespace pc
