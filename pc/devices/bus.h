// The I/O port bus the devices sit on: the ranges a card answers, and the
// log of every access that tests can switch on. What a program does with
// the ports (IN, OUT, the interrupt flag) is pc/services/ports.h.
#pragma once

#include <cstdint>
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

}  // namespace pc
