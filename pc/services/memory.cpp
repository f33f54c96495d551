/*
 * Maps exact video segment values to the current machine's buffers; B801h yields nullptr.
 */
#include "pc/services/memory.h"

#include "pc/machine/machine.h"

namespace pc {

uint8_t* VideoSegment(uint16_t segment) {
  Machine& m = PC();
  if (segment == 0xB800) return m.vga.textMemory.data();
  if (segment == 0xA000) return m.vga.vgaMemory.data();
  return nullptr;
}

}  // namespace pc
