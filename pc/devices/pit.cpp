/*
 * Models the timer channels without stepping them: each keeps a divisor and the time its count was
 * loaded, and everything else is worked out from the time passed in. Write assembles a new
 * divisor, or freezes a count that Read then hands out a byte at a time. NextTick depends on
 * TickDelivered being called once for each tick taken.
 */
#include "pc/devices/pit.h"

namespace pc {

namespace {
Nanos PitClocksToNanos(int64_t clocks) { return ScaleTime(clocks, kSecond, kPitHz); }
}  // namespace

// Measured from base instead of from the last tick, so rounding to nanoseconds never adds up. With
// divisor 65536 and no ticks delivered, the result is base plus about 54.9 ms.
Nanos Pit::NextTick() const {
  const Channel& c = ch[0];
  return c.base + PitClocksToNanos((c.ticks + 1) * int64_t(c.divisor));
}

// Counts down from the divisor to 1 and starts over. A full count of 65536 doesn't fit in 16 bits
// and reads as 0.
uint16_t Pit::CurrentCount(const Channel& c, Nanos now) const {
  const int64_t clocks = ScaleTime(now - c.base, kPitHz, kSecond);
  return uint16_t(c.divisor - uint32_t(clocks % c.divisor));
}

// The port must be 40h-43h, as it indexes ch directly.
bool Pit::Write(uint16_t port, uint8_t value, Nanos now) {
  if (port == 0x43) {
    const int sel = value >> 6;
    if (sel == 3) return false;  // read-back command: not needed here
    Channel& c = ch[sel];
    const int access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      c.latched = true;
      c.latch = CurrentCount(c, now);
      c.readHigh = false;
      return false;
    }
    c.access = uint8_t(access);
    c.mode = (value >> 1) & 7;
    c.lowWritten = false;
    c.readHigh = false;
    return false;
  }
  Channel& c = ch[port - 0x40];
  uint32_t count;
  if (c.access == 3) {
    if (!c.lowWritten) {
      c.pendingLow = value;
      c.lowWritten = true;
      return false;
    }
    c.lowWritten = false;
    // Low byte A9h, then high byte 04h, give 04A9h = 1193, close to 1000 Hz.
    count = uint32_t(c.pendingLow | value << 8);
  } else if (c.access == 1) {
    count = value;
  } else {
    count = uint32_t(value) << 8;
  }
  // The new count runs from now; a divisor of 0 counts 65536.
  c.divisor = count == 0 ? 65536 : count;
  // NextTick multiplies ticks by the divisor, so ticks counted under the old divisor must not
  // survive the new base.
  if (&c == &ch[0]) {
    c.base = now;
    c.ticks = 0;
  } else {
    c.base = now;
  }
  return true;
}

uint8_t Pit::Read(uint16_t port, Nanos now) {
  if (port == 0x43) return 0xFF;
  Channel& c = ch[port - 0x40];
  const uint16_t value = c.latched ? c.latch : CurrentCount(c, now);
  uint8_t out;
  if (c.access == 2) {
    out = uint8_t(value >> 8);
    c.latched = false;
  } else if (c.access == 1) {
    out = uint8_t(value);
    c.latched = false;
  } else if (!c.readHigh) {
    out = uint8_t(value);
    c.readHigh = true;
  } else {
    // Only the second byte of a pair releases the latch, so both halves come from the same count.
    out = uint8_t(value >> 8);
    c.readHigh = false;
    c.latched = false;
  }
  return out;
}

}  // namespace pc
