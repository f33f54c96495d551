// Direct VGA register work: the vertical-retrace wait and the whole DAC
// palette in and out, all on the I/O ports.
#pragma once

#include <array>
#include <cstdint>

namespace qb {

using Palette = std::array<uint8_t, 768>;  // 256 x (red, green, blue), 0..63

// Working copy of the DAC palette, as last written to or read from it.
extern Palette paletteBuffer;
void ResetPaletteBuffer();  // all black, as a fresh process has it

// Returns at the start of the next vertical retrace.
void WaitRetrace();
void WritePalette();
void ReadPalette();

}  // namespace qb
