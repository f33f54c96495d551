#include "pc/devices/pic.h"

namespace pc {

// Fixed priorities: 0, 1, then the slave's 8-15 through the cascade on 2, then 3-7.
int Pic::Priority(int irq) {
  if (irq < 2) return irq;
  if (irq >= 8) return irq - 6;  // 8..15 -> 2..9
  return irq + 7;                // 3..7 -> 10..14 (2 is the cascade)
}

void Pic::Raise(int irq) {
  if (irq >= 0 && irq < 16 && irq != 2) requests |= uint16_t(1u << irq);
}

int Pic::Pending() const {
  const uint16_t ready = requests & ~mask;
  if (ready == 0) return -1;  // the usual case at a safe point
  int best = -1;
  for (int irq = 0; irq < 16; ++irq) {
    if (!(ready & (1u << irq))) continue;
    if (irq >= 8 && (mask & 0x04)) continue;  // cascade masked
    if (best < 0 || Priority(irq) < Priority(best)) best = irq;
  }
  if (best < 0) return -1;
  // Nothing of equal or higher priority may be in service.
  for (int irq = 0; irq < 16; ++irq)
    if ((inService & (1u << irq)) && irq != 2 && Priority(irq) <= Priority(best)) return -1;
  return best;
}

uint8_t Pic::Acknowledge(int irq) {
  requests &= uint16_t(~(1u << irq));
  inService |= uint16_t(1u << irq);
  if (irq >= 8) inService |= 0x04;
  return irq < 8 ? uint8_t(0x08 + irq) : uint8_t(0x70 + irq - 8);
}

void Pic::Write(uint16_t port, uint8_t value) {
  const bool slave = port >= 0xA0;
  if ((port & 1) == 1) {  // mask register
    if (slave)
      mask = uint16_t((mask & 0x00FF) | value << 8);
    else
      mask = uint16_t((mask & 0xFF00) | value);
    return;
  }
  if ((value & 0xE0) == 0x20 || (value & 0xE0) == 0x60) {  // non-specific or specific EOI
    const int base = slave ? 8 : 0;
    if (value & 0x40) {
      inService &= uint16_t(~(1u << (base + (value & 7))));
      return;
    }
    // Each controller clears its own highest-priority (lowest) line in service.
    int best = -1;
    for (int irq = base; irq < base + 8 && best < 0; ++irq)
      if (inService & (1u << irq)) best = irq;
    if (best >= 0) inService &= uint16_t(~(1u << best));
  }
  // Initialisation words are accepted and ignored: the vectors are fixed.
}

uint8_t Pic::Read(uint16_t port) const {
  const bool slave = port >= 0xA0;
  if (port & 1) return slave ? uint8_t(mask >> 8) : uint8_t(mask);
  return slave ? uint8_t(requests >> 8) : uint8_t(requests);
}

}  // namespace pc
