// What the services keep inside the machine, and lose with it: the DOS
// layer's clock, heap and open files, and the console's attribute and
// half-read key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pc/devices/clock.h"

namespace pc {

struct DosState {
  // The DOS clock: local time at power-on plus the PC's elapsed time plus
  // whatever the program set. The host clock is never touched.
  int64_t bootSeconds = 0;   // local time at boot, seconds since 1970-01-01
  Nanos offset = 0;
  // Heap arena.
  size_t heapCapacity = 0;
  size_t heapUsed = 0;
  std::unordered_map<void*, size_t> blocks;
  // Files a program keeps open (OpenKeptStream): DOS closes them when the
  // program ends, here when the machine goes.
  std::vector<std::shared_ptr<void>> leftOpen;
};

struct ConsoleState {
  uint8_t textAttr = 0x07;  // the current attribute
  int pendingScan = -1;     // scan code still to read after a 0
};

}  // namespace pc
