// The I/O port bus: IN and OUT as the programs use them, a log that tests
// can switch on, and room for devices that plug in (sound cards).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

struct PortAccess {
  Nanos time;
  uint16_t port;
  uint16_t value;
  bool write;
  bool word;  // one 16-bit OUT (index and data in one go)
};

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  virtual uint8_t In(uint16_t port) = 0;
};

class PortBus {
 public:
  void Map(uint16_t first, uint16_t last, PortDevice* device);
  void Unmap(PortDevice* device);
  PortDevice* Find(uint16_t port) const;

  bool logging = false;
  std::vector<PortAccess> log;
  void Record(const PortAccess& a) {
    if (logging) log.push_back(a);
  }

 private:
  struct Range {
    uint16_t first, last;
    PortDevice* device;
  };
  std::vector<Range> ranges_;
};

// Port I/O on the current machine.
void Out(uint16_t port, uint8_t value);
void OutW(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1
uint8_t In(uint16_t port);
// REP OUTSB: count bytes to one port, each logged and written as Out does,
// with what waits for the CPU served once after the last. Nothing in between
// moves the clock or raises a request, so the writes and what the handlers
// see are those of count Outs.
void OutString(uint16_t port, const uint8_t* values, size_t count);

// CLI / STI.
void DisableInterrupts();
void EnableInterrupts();
bool InterruptsEnabled();
// The flag put back as a routine saved it, without delivering what waits
// (POPF on the way out of a routine the program is abandoning).
void RestoreInterruptFlag(bool enabled);

}  // namespace pc
