// Video memory as the programs address it: segment B800h (text, 32 KB) and
// A000h (mode 13h, 64 KB).
#pragma once

#include <cstdint>

#include "pc/hostlink/videomemory.h"

namespace pc {

// Start of the memory at a video segment, or nullptr for any other segment.
uint8_t* VideoSegment(uint16_t segment);
inline uint8_t* TextMemoryPointer() { return VideoSegment(0xB800); }
inline uint8_t* VgaMemoryPointer() { return VideoSegment(0xA000); }

}  // namespace pc
