#include "pc/devices/bus.h"

#include <algorithm>

namespace pc {

void PortBus::Map(uint16_t first, uint16_t last, PortDevice* device) { ranges_.push_back({first, last, device}); }

void PortBus::Unmap(PortDevice* device) {
  std::erase_if(ranges_, [&](const Range& r) { return r.device == device; });
}

PortDevice* PortBus::Find(uint16_t port) const {
  for (const Range& r : ranges_)
    if (port >= r.first && port <= r.last) return r.device;
  return nullptr;
}

}  // namespace pc
