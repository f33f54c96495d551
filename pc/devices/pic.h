// The two cascaded 8259 interrupt controllers: IRQ 0-7 on vectors 08h-0Fh,
// IRQ 8-15 on vectors 70h-77h.
#pragma once

#include <cstdint>

namespace pc {

class Pic {
 public:
  void Raise(int irq);  // edge on an IRQ line
  // The highest-priority request that may be delivered now, or -1.
  int Pending() const;
  // Moves the request into service; returns its vector.
  uint8_t Acknowledge(int irq);
  void Write(uint16_t port, uint8_t value);
  uint8_t Read(uint16_t port) const;

  uint16_t requests = 0;  // IRR, slave in the high byte
  uint16_t inService = 0; // ISR
  uint16_t mask = 0xFDB8; // IMR: timer, keyboard, cascade enabled at boot
 private:
  static int Priority(int irq);  // 0 highest
};

}  // namespace pc
